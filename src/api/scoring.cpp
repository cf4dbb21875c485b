// Splits and windows scored on worker threads.  Every worker scores with
// its own scorer (masks and counts); the alignment and a stretch's tables
// are shared and only read.  Results land in slots of their own, so that
// they are the same for any number of workers.
#include <math.h>

#include <algorithm>

#include "api_internal.h"
#include "bootstrap.h"
#include "io.h"
#include "parallel.h"

namespace flatrank {

// The workers' scorers and what every job shares.
struct Workers {
  // The number of unsigned ints in one split's mask, which is also the stride between masks in a
  // job's flat masks vector.
  int words, rank;
  // Slot k belongs to worker k and stays null if that worker never begins.
  std::vector<std::unique_ptr<Scorer>> scorer;
  // Must point at a function object, which may itself be empty; it is borrowed from the caller's
  // options, so those must outlive the run.
  const Progress *progress;
  const std::atomic<bool> *cancel;
};

// Runs as worker k begins and touches slot k alone, so workers may begin at the same time without
// a lock.
static void begin_worker(Workers *ws, int k) {
  ws->scorer[(size_t)k].reset(new Scorer(ws->words, ws->rank));
}

static void report_progress(const Workers *ws, long done) {
  if (*ws->progress) (*ws->progress)(done);
}

// Runs the job's items on the workers; adds the workers' counts to counts.
template <class Job>
static void run_on_workers(Job *job, long items, int threads, SolveCounts *counts) {
  // A Job needs a member ws and a method item(k, i). The lambdas capture nothing, so that they
  // convert to plain function pointers, and get the job back through ctx.
  struct parallel_work work = {
      items,
      job,
      [](void *ctx, int k) { begin_worker(&((Job *)ctx)->ws, k); },
      [](void *ctx, int k, long i) { ((Job *)ctx)->item(k, i); },
      nullptr,
      [](void *ctx, long done) { report_progress(&((Job *)ctx)->ws, done); },
      job->ws.cancel};
  // Sized before the run because begin_worker stores into its slot by index; growing the vector
  // while workers run would move the slots under them.
  job->ws.scorer.resize((size_t)parallel_workers(&work, threads));
  try {
    parallel_run(&work, threads);
  } catch (const work_cancelled &) {
    // Callers see the API's own exception. The counts are left untouched then, since the sum below
    // is not reached.
    throw Cancelled();
  }
  // The workers are done by now, so their counts are summed here without a lock. A null counts
  // means that the caller does not want them.
  if (!counts) return;
  for (const auto &s : job->ws.scorer) {
    if (!s) continue;
    counts->exact += s->get()->counts.exact;
    counts->unverified += s->get()->counts.unverified;
  }
}

// Taxa on the smaller side of a split mask of taxa taxa.
static int smaller_side(const unsigned int *mask, int words, int taxa) {
  int listed = 0;
  // Each listed taxon counts as two set bits. With 8 taxa and 10 bits set, 5 taxa are listed and 3
  // are not, so the result is 3.
  for (int w = 0; w < words; w++) listed += __builtin_popcount(mask[w]) / 2;
  return listed < taxa - listed ? listed : taxa - listed;
}

// The splits with the larger smaller sides first: their matrices are the
// squarest and their solves the longest, and started first they do not
// leave one worker busy at the end while the others wait.
static std::vector<int> order_by_cost(const std::vector<unsigned int> &masks, int words,
                                      int taxa) {
  const int count = (int)(masks.size() / (size_t)words);
  std::vector<int> side((size_t)count), order((size_t)count);
  for (int i = 0; i < count; i++) {
    side[(size_t)i] = smaller_side(&masks[(size_t)i * (size_t)words], words, taxa);
    order[(size_t)i] = i;
  }
  // Equal sides keep the caller's order, which makes the order the same on each run: sides 2, 4,
  // 3, 4 give the order 1, 3, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&side](int a, int b) { return side[(size_t)a] > side[(size_t)b]; });
  return order;
}

// One item is one split. for_each_split fills the fields before the workers start, and from then
// on they are only read, apart from each worker's own scorer.
struct SplitJob {
  Workers ws;
  const struct stretch *st;
  std::vector<unsigned int> masks;
  std::vector<int> order;
  // Called from several threads at once, so it must write only to what belongs to split i or to
  // the scorer w it is given.
  std::function<void(int i, const unsigned int *mask, struct split_scorer *w)> each;
  void item(int k, long j) {
    // j is a place in the cost order and i the split's index in the caller's list; passing i on
    // puts results in the caller's order whatever order the work is done in.
    const int i = order[(size_t)j];
    each(i, &masks[(size_t)i * (size_t)st->words], ws.scorer[(size_t)k]->get());
  }
};

// Calls each(i, mask, scorer) for every split on the workers.
static void for_each_split(const StretchData &data, const std::vector<Split> &splits,
                           const ScoreOptions &options, SolveCounts *counts,
                           const decltype(SplitJob::each) &each) {
  const struct stretch *const st = &data.st;
  SplitJob job;
  // The job borrows the addresses of options and data. That holds because run_on_workers returns
  // only when the run is over.
  job.ws = {st->words, options.rank, {}, &options.progress, options.cancel};
  job.st = st;
  job.masks = split_masks(splits, st->taxa, st->words);
  check_rank(splits, st->taxa, options.rank);
  job.order = order_by_cost(job.masks, st->words, st->taxa);
  job.each = each;
  run_on_workers(&job, (long)splits.size(), options.threads, counts);
}

// The vector has its full size before the run and each split writes its own element, so the
// workers need no lock and the scores come out in the order of splits.
std::vector<double> score_splits(const Stretch &stretch, const std::vector<Split> &splits,
                                 const ScoreOptions &options, SolveCounts *counts) {
  std::vector<double> scores(splits.size());
  const struct stretch *const st = &stretch.data().st;
  for_each_split(stretch.data(), splits, options, counts,
                 [&scores, st](int i, const unsigned int *mask, struct split_scorer *w) {
                   check_status(split_score(st, mask, w, &scores[(size_t)i]));
                 });
  return scores;
}

// The locus of each gap-free site of sites first .. first + length - 1 of
// aln, and into *loci their number.
static std::vector<int> gap_free_loci(const AlignmentData &aln, int first, int length,
                                      const std::vector<int> &site_locus, int *loci) {
  // site_locus covers the whole alignment and not just the stretch, since it is indexed by the
  // alignment's site number below.
  if ((long)site_locus.size() != aln.table.sites)
    throw Error("the loci give " + std::to_string(site_locus.size()) + " sites, the alignment " +
                std::to_string(aln.table.sites));
  std::vector<int> out;
  *loci = 0;
  for (int s = first; s < first + length; s++) {
    const int locus = site_locus[(size_t)s];
    if (locus < 0) throw Error("site " + std::to_string(s + 1) + " has a negative locus");
    // The highest locus number plus one, taken before the gap test: loci 0, 0, 2 give 3, though
    // locus 1 has no site here and even if the last site has a gap.
    if (locus + 1 > *loci) *loci = locus + 1;
    bool gap_free = true;
    for (int t = 0; t < aln.table.taxa && gap_free; t++)
      gap_free = !code_drops_site(aln.table.row[t][s]);
    // The result is indexed by gap-free site, not by alignment site: loci 0, 0, 1 with a gap in
    // the second site give {0, 1}.
    if (gap_free) out.push_back(locus);
  }
  return out;
}

// The plan of a stretch's replicates, with the loci of its gap-free sites
// kept in site_locus while the plan is used.
static void make_plan(const AlignmentData &aln, int first, int length, const BootstrapOptions &b,
                      const std::atomic<bool> *cancel, struct bootstrap_plan *plan,
                      std::vector<int> *site_locus) {
  if (b.replicates < 2) throw Error("a bootstrap needs at least 2 replicates");
  if (b.block < 1) throw Error("a bootstrap block needs at least 1 site");
  if (b.block > 1 && !b.site_locus.empty())
    throw Error("a bootstrap draws blocks or loci, not both");
  *plan = {b.replicates, b.seed, b.block, 0, nullptr, cancel};
  // Without loci the plan keeps a count of 0 and a null pointer, and begin_draws tells from the
  // count that no loci are drawn.
  if (b.site_locus.empty()) return;
  *site_locus = gap_free_loci(aln, first, length, b.site_locus, &plan->loci);
  // The plan points into the caller's vector, which must therefore outlive the plan and not be
  // resized while it is used.
  plan->site_locus = site_locus->data();
}

// Whether the draws need each gap-free site's pattern.
static bool draws_sites(const BootstrapOptions &b) {
  // Single sites drawn without loci are the one case that does without the patterns. The answer
  // must cover the cases in which begin_draws copies site_pattern.
  return b.block > 1 || !b.site_locus.empty();
}

// The draws of a stretch's replicates under plan.
static void begin_draws(const struct stretch *st, int first, const struct bootstrap_plan *plan,
                        struct replicate_draws *d) {
  std::vector<int> site_pattern;
  // st->site_pattern must be present here: with_site_patterns sees to it for a stretch, and the
  // sites flag of unique_sites for a window.
  if (plan->block > 1 || plan->loci > 0)
    site_pattern.assign(st->site_pattern, st->site_pattern + st->gap_free);
  if (!begin_replicate_draws(plan, (uint64_t)first, st, &site_pattern, KEPT_COUNTS_BYTES, d))
    throw Error("the sites of the stretch at site " + std::to_string(first + 1) +
                " do not match its patterns");
}

// The summary of every split's replicate scores, and the scores of those
// kept, with each(i, mask, scorer, scores) giving split i's B scores.
static SplitBootstrap empty_bootstrap(size_t splits) {
  SplitBootstrap out;
  // Both lists get a slot per split up front, so that take_replicates can fill slot i from a
  // worker without resizing anything shared. A split that is not kept leaves an empty vector in
  // kept.
  out.summary.assign(splits, ReplicateSummary{0.0, 0.0, 0.0, 0.0, 0.0});
  out.kept.assign(splits, std::vector<double>());
  return out;
}

// Split i's replicate summary around its score on the data, estimate.
static void take_replicates(const struct replicate_draws *d, int i, const unsigned int *mask,
                            double estimate, struct split_scorer *w,
                            const std::vector<bool> &keep, SplitBootstrap *out) {
  std::vector<double> scores((size_t)d->plan->replicates);
  check_status(replicate_split_scores(d, mask, w, scores.data()));
  struct replicate_summary s;
  summarise_replicates(scores.data(), d->plan->replicates, estimate, &s);
  out->summary[(size_t)i] = {s.mean, s.sd, s.low, s.high, s.shift};
  // Moved only after the summary has read the scores, since the move gives the buffer away. An
  // empty keep means that no split's scores are kept.
  if (!keep.empty() && keep[(size_t)i]) out->kept[(size_t)i] = std::move(scores);
}

// A stretch with the site patterns that blocks and loci need: st itself,
// or made again from its alignment when st lacks them.
static const struct stretch *with_site_patterns(const StretchData &data,
                                                const BootstrapOptions &b, StretchData *again) {
  // The result may point into *again, so the caller must keep that alive as long as it uses the
  // stretch.
  if (!draws_sites(b) || data.st.site_pattern) return &data.st;
  make_stretch(*data.alignment, data.first, data.length, true, &again->st);
  return &again->st;
}

// The draws are made once, on the calling thread, and then shared by the workers, which score each
// split on the data and on those same replicates. Each worker writes only its split's slots of
// out.
SplitBootstrap bootstrap_splits(const Stretch &stretch, const std::vector<Split> &splits,
                                const BootstrapOptions &bootstrap, const std::vector<bool> &keep,
                                const ScoreOptions &options, SolveCounts *counts) {
  if (!keep.empty() && keep.size() != splits.size())
    throw Error("the bootstrap's keep flags are not one per split");
  if (!stretch.data().alignment)
    throw Error("a bootstrap needs a stretch that keeps its alignment");
  // Checked before the draws are made and the score vectors allocated, so a request that is too
  // large fails early with a message.
  const std::string refused = split_replicates_refused("bootstrap", bootstrap.replicates);
  if (!refused.empty()) throw Error(refused);
  // again, plan, site_locus and d all stay in this scope until the workers finish: st may point
  // into again, plan points into site_locus, and d is read through its plan.
  StretchData again;
  const struct stretch *const st = with_site_patterns(stretch.data(), bootstrap, &again);
  struct bootstrap_plan plan;
  std::vector<int> site_locus;
  make_plan(*stretch.data().alignment, stretch.first(), stretch.length(), bootstrap,
            options.cancel, &plan, &site_locus);
  struct replicate_draws d;
  try {
    // The plan carries the cancel flag, and this call lies outside run_on_workers, so its
    // cancellation has to be translated here as well.
    begin_draws(st, stretch.first(), &plan, &d);
  } catch (const work_cancelled &) {
    throw Cancelled();
  }
  SplitBootstrap out = empty_bootstrap(splits.size());
  for_each_split(stretch.data(), splits, options, counts,
                 [&](int i, const unsigned int *mask, struct split_scorer *w) {
                   // The data's score again, to centre the interval: counted
                   // once, where score_splits solved it.
                   const struct solve_counts solved = w->counts;
                   double estimate;
                   check_status(split_score(&stretch.data().st, mask, w, &estimate));
                   // Puts back the counts from before the estimate; what the replicates solve
                   // afterwards still adds to them.
                   w->counts = solved;
                   take_replicates(&d, i, mask, estimate, w, keep, &out);
                 });
  return out;
}

double edge_support(const std::vector<double> &tree,
                    const std::vector<const std::vector<double> *> &alternatives) {
  std::vector<const double *> alt;
  for (const std::vector<double> *a : alternatives) {
    // One replicate count is passed on for all the arrays, so an alternative of another length
    // would be read past its end or only in part.
    if (a->size() != tree.size())
      throw Error("an alternative has not the tree split's number of replicates");
    alt.push_back(a->data());
  }
  if (tree.empty()) throw Error("no replicate scores");
  // The leading :: reaches the global function; without it the name would find this function in
  // flatrank instead.
  return ::edge_support(tree.data(), alt, (int)tree.size());
}

// One item is one window, scored for all splits by one worker. Item j writes only to windows[j],
// row j of the scores and bootstrap[j], all sized before the run.
struct WindowJob {
  Workers ws;
  const AlignmentData *aln;
  const WindowOptions *opt;
  std::vector<unsigned int> masks;
  size_t splits;
  WindowTable *out;
  void item(int k, long j);
};

// Builds the window's own patterns, scores each split on them and then, if asked, bootstraps from
// the same patterns. An early return leaves the NaN scores and the empty bootstrap that windows()
// set up.
void WindowJob::item(int k, long j) {
  struct split_scorer *const w = ws.scorer[(size_t)k]->get();
  Window *const win = &out->windows[(size_t)j];
  StretchData window;
  const bool sites = opt->bootstrap.replicates > 0 && draws_sites(opt->bootstrap);
  if (win->length == 0) return;
  check_status(unique_sites(&aln->table, win->first, win->length, sites, &window.st));
  win->sites = window.st.gap_free;
  win->constant = window.st.constant;
  // Reaching the minimum is enough: with a minimum of 50, a window of 50 gap-free sites is scored
  // and one of 49 is not.
  win->scored = window.st.gap_free >= out->min_sites;
  if (!win->scored) return;
  check_status(Data_Bin(&window.st));
  // The scores are one flat table with a row per window: with 3 splits, window 2 starts at element
  // 6.
  double *const row = &out->scores[(size_t)j * splits];
  for (size_t i = 0; i < splits; i++) {
    // A window is a single item to the worker loop, so the flag is also looked at between its
    // splits to keep a cancel from waiting for the whole window.
    stop_if_cancelled(ws.cancel);
    check_status(split_score(&window.st, &masks[i * (size_t)window.st.words], w, &row[i]));
  }
  if (opt->bootstrap.replicates == 0) return;
  struct bootstrap_plan plan;
  std::vector<int> site_locus;
  make_plan(*aln, win->first, win->length, opt->bootstrap, ws.cancel, &plan, &site_locus);
  struct replicate_draws d;
  // Drawn once per window, so that the same replicates serve each of its splits.
  begin_draws(&window.st, win->first, &plan, &d);
  SplitBootstrap b = empty_bootstrap(splits);
  for (size_t i = 0; i < splits; i++) {
    stop_if_cancelled(ws.cancel);
    // row[i] serves as the estimate, so the data's score is not solved a second time here.
    take_replicates(&d, (int)i, &masks[i * (size_t)window.st.words], row[i], w, opt->keep, &b);
  }
  out->bootstrap[(size_t)j] = std::move(b);
}

// A scored window of fewer variable gap-free sites than min_variable made
// a window without scores.
static void drop_thin_window(WindowTable *t, size_t k, size_t splits, int min_variable) {
  Window *const w = &t->windows[k];
  // Of 60 gap-free sites with 52 constant, 8 are variable, which drops the window at a minimum of
  // 10 and keeps it at 8.
  if (!w->scored || w->sites - w->constant >= min_variable) return;
  w->scored = false;
  // The scores were already computed, so they are wiped to look like those of a window that was
  // never scored.
  std::fill(t->scores.begin() + (ptrdiff_t)(k * splits), t->scores.begin() + (ptrdiff_t)((k + 1) * splits), NAN);
  if (!t->bootstrap.empty()) t->bootstrap[k] = SplitBootstrap();
}

// The window size, step and minimum with their defaults, checked.
static void settle_windows(const AlignmentData &aln, const WindowOptions &opt, WindowTable *t) {
  const bool whole = opt.layout == WindowLayout::whole_loci;
  t->size = whole ? 0 : opt.size;
  // Without a step of its own the layout steps by the window size, so that windows meet without
  // overlapping.
  t->step = whole ? 0 : opt.step > 0 ? opt.step : opt.size;
  // At least 1, since half of size 1 rounds down to 0 and would let a window without sites count
  // as scored.
  const int half = opt.size / 2 > 0 ? opt.size / 2 : 1;
  t->min_sites = opt.min_sites > 0 ? opt.min_sites : whole ? 1 : half;
  if (opt.step < 0 || opt.min_sites < 0) throw Error("the step and the minimum must not be negative");
  if (opt.min_variable < 0) throw Error("the minimum of variable sites must not be negative");
  // Whole loci have no window size, so the checks below do not apply to them.
  if (whole) return;
  if (opt.size < 1) throw Error("the window size must be at least 1");
  // Only in this layout is the size compared with the site count; on chromosomes it spans
  // positions, and a run shorter than the size gets no full window in run_windows.
  if (opt.layout == WindowLayout::sites && opt.size > aln.table.sites)
    throw Error("the window size " + std::to_string(opt.size) + " is larger than the alignment's " +
                std::to_string(aln.table.sites) + " sites");
  if (t->min_sites > t->size)
    throw Error("the minimum of " + std::to_string(t->min_sites) +
                " gap-free sites is larger than the window size " + std::to_string(t->size));
}

// The runs that the layout's windows follow: the chromosomes, the loci,
// or the whole alignment as one run of site numbers.
static Places layout_places(const AlignmentData &aln, const WindowOptions &opt) {
  if (opt.layout == WindowLayout::chromosomes) {
    if (aln.chromosomes.empty()) throw Error("the alignment has no chromosomes to lay windows on");
    return aln.chromosomes;
  }
  if (opt.layout == WindowLayout::loci || opt.layout == WindowLayout::whole_loci) {
    // Loci given in the options take precedence over the alignment's own.
    const Places &loci = opt.loci.empty() ? aln.loci : opt.loci;
    if (loci.empty()) throw Error("the alignment has no loci to lay windows on");
    // first holds one more entry than there are names, so that run q is first[q] up to but not
    // including first[q + 1]: two loci over 10 sites may have {0, 4, 10}.
    if (loci.first.size() != loci.names.size() + 1 || loci.first.front() != 0 ||
        loci.first.back() != aln.table.sites)
      throw Error("the loci do not cover the alignment's sites");
    Places out = loci;
    // Without positions, place_of falls back on site numbers, so the ends must be site numbers
    // too. A run's last site counted from 1 equals the next run's first counted from 0: {0, 4, 10}
    // gives ends 4 and 10.
    out.position.clear();
    for (size_t q = 0; q < out.names.size(); q++) out.end[q] = out.first[q + 1];
    return out;
  }
  Places whole;
  whole.names.push_back("");
  whole.first = {0, aln.table.sites};
  whole.end = {aln.table.sites};
  return whole;
}

// The place of site s of run q: its position, or its site number.
static long place_of(const Places &p, int s) {
  return p.position.empty() ? (long)s + 1 : p.position[(size_t)s];
}

// The window of positions start .. end of run q: the sites that lie there.
static Window window_at(const Places &p, int q, long start, long end, bool named) {
  // Both searches halve the run and so need its positions in ascending order. Positions 10, 20,
  // 30, 40 with the window 15 to 30 give lo = 1 and last = 3, hence 2 sites.
  int lo = p.first[(size_t)q], hi = p.first[(size_t)q + 1];
  while (lo < hi) {  // the first site at or after start
    const int mid = lo + (hi - lo) / 2;
    if (place_of(p, mid) < start) lo = mid + 1; else hi = mid;
  }
  int last = lo, top = p.first[(size_t)q + 1];
  while (last < top) {  // the first site after end
    const int mid = last + (top - last) / 2;
    if (place_of(p, mid) <= end) last = mid + 1; else top = mid;
  }
  Window w = {lo, 0, 0, false};
  // Counts sites, not positions, and is 0 when none lies in the window; WindowJob::item then
  // leaves the window unscored.
  w.length = last - lo;
  w.sequence = named ? q : -1;
  w.start = start;
  w.end = end;
  return w;
}

// Run q's windows: every step places from its origin (position 1 of a
// chromosome, the first site of a locus) while they end within it, then
// the shorter last one when asked and long enough.
static void run_windows(const Places &p, int q, const WindowTable &t, const WindowOptions &opt,
                        bool named, std::vector<Window> *out) {
  const long origin = p.position.empty() ? (long)p.first[(size_t)q] + 1 : 1;
  const long end = p.end[(size_t)q];
  // Has to return before the loop below: size and step are 0 in this layout, so start would never
  // advance.
  if (opt.layout == WindowLayout::whole_loci) {
    out->push_back(window_at(p, q, origin, end, named));
    return;
  }
  long start = origin;
  // Positions 1 to 10 with size 4 and step 3 give 1-4, 4-7 and 7-10, and leave start at 10.
  for (; start + t.size - 1 <= end; start += t.step)
    out->push_back(window_at(p, q, start, start + t.size - 1, named));
  // The minimum is compared with the span left over, not with the sites in it; the worker tests
  // the gap-free sites later.
  if (opt.last_window && start <= end && end - start + 1 >= t.min_sites)
    out->push_back(window_at(p, q, start, end, named));
}

// Lays the windows out without scoring them. settle_windows comes first because run_windows reads
// the size, step and minimum from out; the windows then follow run by run.
WindowTable window_list(const Alignment &alignment, const WindowOptions &window) {
  const AlignmentData &aln = alignment.data();
  WindowTable out;
  settle_windows(aln, window, &out);
  const Places places = layout_places(aln, window);
  const bool named = window.layout != WindowLayout::sites;
  if (named) out.sequences = places.names;
  for (int q = 0; q < (int)places.names.size(); q++)
    run_windows(places, q, out, window, named, &out.windows);
  return out;
}

// Chromosomes take precedence over loci, and plain site numbers are used when the alignment has
// neither.
WindowLayout size_layout(const Alignment &alignment) {
  if (!alignment.chromosomes().empty()) return WindowLayout::chromosomes;
  return alignment.loci().empty() ? WindowLayout::sites : WindowLayout::loci;
}

// Turns a locus per site into runs. Loci A A B B B give first {0, 2, 5} and end {2, 5}, the form
// that layout_places checks for.
Places partition_loci(const std::string &path, int sites) {
  const Loci loci = read_loci(path, sites);
  Places p;
  for (int s = 0; s < sites; s++) {
    const int q = loci.site_locus[(size_t)s];
    if (s > 0 && q == loci.site_locus[(size_t)s - 1]) continue;
    // A new run whose name was seen before means that the locus was interrupted by another, which
    // a single first and end cannot describe.
    for (const std::string &name : p.names)
      if (name == loci.names[(size_t)q])
        throw Error(path + ": locus " + name + " is not one run of sites (it resumes at site " +
                    std::to_string(s + 1) + "); windows per locus need each locus in one piece");
    p.names.push_back(loci.names[(size_t)q]);
    p.first.push_back(s);
    if (s > 0) p.end.push_back(s);
  }
  p.first.push_back(sites);
  p.end.push_back(sites);
  return p;
}

// Gives a half-open range of window indices, with *begin equal to *end when no window starts
// there. Both bounds first and last are included.
void windows_starting_in(const WindowTable &all, const std::string &chrom, long first, long last,
                         long *begin, long *end) {
  *begin = *end = (long)all.windows.size();
  for (size_t k = 0; k < all.windows.size(); k++) {
    const Window &w = all.windows[k];
    // An empty chrom matches any window and is tested first, because sequence is -1 for windows on
    // unnamed runs and must not be used as an index.
    const bool on = chrom.empty() || all.sequences[(size_t)w.sequence] == chrom;
    if (!on || w.start < first || w.start > last) continue;
    // Only the first match lowers *begin, while each match moves *end on, so the range also takes
    // in whatever lies between the first and last match.
    if (*begin > (long)k) *begin = (long)k;
    *end = (long)k + 1;
  }
  if (*begin > *end) *begin = *end;
}

// Stores the range as indices into the list that windows() lays out again, so the layout options
// must not change in between. No match gives a count of 0, which scores nothing, whereas a
// negative count means all the rest.
void select_windows(const Alignment &alignment, const std::string &chrom, long first, long last,
                    WindowOptions *window) {
  long begin = 0, end = 0;
  windows_starting_in(window_list(alignment, *window), chrom, first, last, &begin, &end);
  window->first_window = begin;
  window->windows = end - begin;
}

GenomeRegion parse_genome_region(const std::string &text) {
  char chrom[256];
  GenomeRegion r;
  if (!::parse_genome_region(text.c_str(), chrom, sizeof chrom, &r.start, &r.end))
    throw Error("region takes CHROM or CHROM:START-END, not '" + text + "'");
  r.chrom = chrom;
  return r;
}

WindowTable windows(const Alignment &alignment, const std::vector<Split> &splits,
                    const WindowOptions &window, const ScoreOptions &options) {
  const AlignmentData &aln = alignment.data();
  alignment_codes(aln);
  WindowTable out = window_list(alignment, window);
  const long all = (long)out.windows.size();
  // The requested range is clipped to the list: of 10 windows, a first of 8 and a count of 5 leave
  // windows 8 and 9.
  const long first = std::min(std::max(window.first_window, 0L), all);
  const long count = window.windows < 0 ? all - first : std::min(window.windows, all - first);
  // The tail goes first, because erasing the front would shift the indices that it is found by.
  out.windows.erase(out.windows.begin() + first + count, out.windows.end());
  out.windows.erase(out.windows.begin(), out.windows.begin() + first);
  if (!window.keep.empty() && window.keep.size() != splits.size())
    throw Error("the bootstrap's keep flags are not one per split");
  WindowJob job;
  if (window.bootstrap.replicates > 0) {
    const std::string refused = split_replicates_refused("bootstrap", window.bootstrap.replicates);
    if (!refused.empty()) throw Error(refused);
  }
  job.ws = {mask_words(aln.table.taxa), options.rank, {}, &options.progress, options.cancel};
  job.aln = &aln;
  job.opt = &window;
  job.masks = split_masks(splits, aln.table.taxa, mask_words(aln.table.taxa));
  check_rank(splits, aln.table.taxa, options.rank);
  job.splits = splits.size();
  job.out = &out;
  // NaN marks what is not scored, and windows that the workers skip keep it.
  out.scores.assign((size_t)count * splits.size(), NAN);
  if (window.bootstrap.replicates > 0) out.bootstrap.resize((size_t)count);
  run_on_workers(&job, count, options.threads, &out.counts);
  // Done after the run, on this thread. The solves of the windows dropped here remain in
  // out.counts.
  for (long k = 0; window.min_variable > 0 && k < count; k++)
    drop_thin_window(&out, (size_t)k, splits.size(), window.min_variable);
  return out;
}

// Adds each edge's outcome, and with a bootstrap its support, to the scores of the other overload.
// window is taken by value because its keep flags are replaced here.
WindowTable windows(const Alignment &alignment, const SplitSet &set, WindowOptions window,
                    const ScoreOptions &options) {
  if (window.bootstrap.replicates > 0) window.keep = support_splits(set);
  WindowTable t = windows(alignment, set.splits, window, options);
  const size_t n = set.splits.size();
  t.outcome.reserve(t.windows.size() * n);
  if (window.bootstrap.replicates > 0) t.support.reserve(t.windows.size() * n);
  for (size_t k = 0; k < t.windows.size(); k++) {
    const bool scored = t.windows[k].scored;
    // A null pointer stands for a window without scores, so that its NaN row is not taken for
    // data.
    const std::vector<EdgeOutcome> o = edge_outcomes(set, scored ? &t.scores[k * n] : nullptr);
    t.outcome.insert(t.outcome.end(), o.begin(), o.end());
    if (window.bootstrap.replicates == 0) continue;
    // An unscored window has an empty bootstrap to compute from, so NaNs fill its row and keep the
    // later windows' rows in place.
    const std::vector<double> s =
        scored ? edge_supports(set, t.bootstrap[k]) : std::vector<double>(n, NAN);
    t.support.insert(t.support.end(), s.begin(), s.end());
  }
  return t;
}

}  // namespace flatrank
