/* flatrank windows: every split scored on sliding windows along the
 * alignment, one row per window and one column per split. */
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap_options.h"
#include "commands.h"
#include "data_warnings.h"
#include "edge_margins.h"
#include "outputs.h"
#include "pieces.h"
#include "quartet_verdict.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"
#include "threads_option.h"
#include "tracks.h"
#include "window_summary.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace windows_command {

// Adds the windows subcommand to the command line and runs it. add_windows_command binds each
// option to a field of options and returns a closure that calls run_windows_command. That function
// settles the defaults and the region, reads the alignment and the splits, lists the windows of
// the whole alignment, and scores those that start in the region. window_plan carries the layout,
// the loci and the region from step to step; settle_region fills its part before the alignment is
// read, settle_layout the rest afterwards, since it depends on what was read. Table, splits,
// tracks and log are then written from one WindowTable and committed together.
struct options {
  struct alignment_choice alignment;
  struct split_choice choice;
  int size = 0;
  int step = 0;      /* 0: the window size */
  int min_sites = 0; /* 0: half the window size */
  int min_variable = MIN_VARIABLE_DEFAULT;
  CLI::Option *min_variable_given = nullptr; /* given: thin windows get no scores */
  int rank = 4;
  std::string statistic = "svd";
  std::string prefix = "flatrank";
  bool force = false;
  std::string threads;
  std::string region; /* empty: every window */
  flatrank::BootstrapOptions boot;
  std::string loci;    /* a partition file: one window per locus */
  bool last_window = false;
  bool bedgraph = false, bed = false;
  CLI::Option *size_given = nullptr;
};

// Declared ahead because the closure made by add_windows_command, outside this namespace, calls it
// before its definition at the end.
static int run_windows_command(struct options *opt);

}  // namespace windows_command

command_run add_windows_command(CLI::App *root) {
  // Shared with the returned closure: the parser writes into these fields after this function has
  // returned, so they can't live on its stack.
  const auto opt = std::make_shared<windows_command::options>();
  CLI::App *sub = root->add_subcommand(
      "windows",
      "Score splits on sliding windows (or one window per locus); writes PREFIX.scores.tsv, "
      "PREFIX.splits.tsv and PREFIX.log, and browser tracks on request.");
  add_alignment_argument(sub, &opt->alignment);
  CLI::Option *tree = add_split_source(sub, &opt->choice, false);
  CLI::Option *nni = sub->add_flag("--nni", opt->choice.nni,
                                   "with --tree, also each edge's two nearest-neighbour "
                                   "interchanges")
                         ->needs(tree);
  // Not marked as required, since the windows may be loci; settle_layout fails later if neither a
  // size nor loci turn up. The pointer is kept so that --loci can exclude this option.
  opt->size_given =
      sub->add_option("--size", opt->size,
                      "sites per window (positions, on chromosomes); needed unless the windows "
                      "are the loci")
          ->check(at_least_one());
  CLI::Option *step =
      sub->add_option("--step", opt->step, "sites between window starts [default: the size]")
          ->check(at_least_one());
  CLI::Option *last =
      sub->add_flag("--last-window", opt->last_window,
                    "also the last, shorter window of the alignment (of each chromosome or "
                    "locus) when it spans at least --min-sites");
  // A locus brings its own bounds, so the options that shape sliding windows are refused beside it
  // instead of being ignored.
  sub->add_option("--loci", opt->loci,
                  "partition file of locus ranges (NAME = FIRST-LAST, ...): one window per locus")
      ->excludes(opt->size_given)
      ->excludes(step)
      ->excludes(last);
  sub->add_flag("--bedgraph", opt->bedgraph,
                "also PREFIX.bedgraph: a track per split (score) and per edge (margin), for "
                "genome browsers");
  sub->add_flag("--bed", opt->bed,
                "also PREFIX.bed: the windows, each named by the split that wins (each edge's "
                "winner with --nni)");
  sub->add_option("--min-sites", opt->min_sites,
                  "gap-free sites a window needs to be scored [default: half the size]")
      ->check(at_least_one());
  // The pointer is kept because the value alone can't tell a typed default from an absent option;
  // variable_check_of_options asks its count.
  opt->min_variable_given =
      sub->add_option("--min-variable", opt->min_variable,
                      "variable sites below which a window is warned of [default: " +
                          std::to_string(MIN_VARIABLE_DEFAULT) +
                          "]; given, such windows are NA; 0: no check")
          ->check(CLI::NonNegativeNumber.description(""));
  add_rank_option(sub, &opt->rank);
  add_statistic_option(sub, &opt->statistic, EDGE_STATISTIC_HELP)->needs(nni);
  add_output_options(sub, &opt->prefix, &opt->force);
  add_bootstrap_options(sub, &opt->boot, "within each window");
  add_threads_option(sub, &opt->threads);
  add_region_option(sub, &opt->region);
  // Captures opt by value, which keeps the options alive until the command has run.
  return [opt]() { return windows_command::run_windows_command(opt.get()); };
}

namespace windows_command {

// The first three are indices into out and have to follow the order of the suffixes in
// run_windows_command. The maximum is those three plus .bedgraph and .bed.
enum { WINDOWS_OUT_SCORES, WINDOWS_OUT_SPLITS, WINDOWS_OUT_LOG, WINDOWS_OUTPUTS_MAX = 5 };

/* What the windows follow, and the loci of a partition file. */
struct window_plan {
  // Has no value until settle_layout has run; whole_loci and window_options read it, so they come
  // after.
  flatrank::WindowLayout layout;
  // Filled for --loci alone. When the alignment itself came as loci this stays empty, and
  // track_places turns to the alignment's own.
  flatrank::Places loci;
  std::string chrom;        /* of a genome --region; empty for none */
  long first = 1, last = 0; /* its positions, or the sites of FIRST-LAST */
};

static bool whole_loci(const struct window_plan *plan) {
  return plan->layout == flatrank::WindowLayout::whole_loci;
}

// Fills in the defaults that depend on the size. Size 1001 gives a minimum of 500 sites; size 1
// would give 0 and is raised to 1, as is size 0, where the windows are loci.
static void settle_window_options(struct options *opt) {
  if (opt->step == 0) opt->step = opt->size;
  if (opt->min_sites == 0) opt->min_sites = opt->size / 2 > 0 ? opt->size / 2 : 1;
  // Skipped at size 0: loci have no common size to compare the minimum with.
  if (opt->size > 0 && opt->min_sites > opt->size)
    run_fail("--min-sites %d is larger than the window size %d", opt->min_sites, opt->size);
}

/* The region of the option: a genome region (the part of the file read,
 * which reaches a window past its end) or sites FIRST-LAST. */
static std::string settle_region(const struct options *opt, struct window_plan *plan) {
  // The returned text is the part to read, with "" for the whole alignment. The bounds go into
  // plan, where chosen_windows uses them to pick windows by their start.
  if (opt->region.empty()) return "";
  struct site_range r;
  // Tried first, so that a plain FIRST-LAST is never taken for a chromosome name. The whole
  // alignment is then read and plan->chrom stays empty, which later marks the region as one of
  // sites.
  if (parse_region(opt->region, &r)) {
    plan->first = r.first;
    plan->last = r.last;
    return "";
  }
  char chrom[256];
  parse_genome_region(opt->region.c_str(), chrom, sizeof chrom, &plan->first, &plan->last);
  plan->chrom = chrom;
  // An open end reads on to the end of the chromosome; adding the window size to LONG_MAX would
  // overflow.
  if (plan->last == LONG_MAX) return chrom;
  // A window that starts at the region's last position still needs all its sites. With
  // chr1:1001-2000 and size 500, the last possible start is 2000 and its window ends at 2499, so
  // chr1:1001-2499 is read.
  const long reach = plan->last + (opt->size > 0 ? opt->size - 1 : 0);
  return std::string(chrom) + ":" + std::to_string(plan->first) + "-" + std::to_string(reach);
}

/* The layout from the options and what the input holds. */
static void settle_layout(const struct options *opt, const struct input_alignment *aln,
                          struct window_plan *plan) {
  const bool loci = !aln->aln.loci().empty();
  // A partition file comes first, even if the alignment has loci of its own. Without it, a missing
  // size means one window per locus of the alignment, and a given size leaves the choice of layout
  // to size_layout.
  if (!opt->loci.empty()) {
    plan->layout = flatrank::WindowLayout::whole_loci;
    plan->loci = flatrank::partition_loci(opt->loci, aln->aln.sites());
  } else if (opt->size == 0) {
    if (!loci)
      run_fail("--size is required (or --loci FILE, one window per locus of a partition file, or "
               "loci as the alignment: a folder, a list file or several files)");
    plan->layout = flatrank::WindowLayout::whole_loci;
  } else {
    plan->layout = flatrank::size_layout(aln->aln);
  }
  // A region with an empty plan->chrom was parsed as FIRST-LAST. Such a range names no chromosome,
  // so on this layout it can't say where its windows start.
  if (plan->layout == flatrank::WindowLayout::chromosomes && plan->chrom.empty() &&
      !opt->region.empty())
    run_fail("--region %s: on chromosomes a region is CHROM or CHROM:START-END",
             opt->region.c_str());
  // Checked along plain sites alone; on the other layouts the alignment's total says nothing about
  // the length of a single chromosome or locus.
  if (plan->layout == flatrank::WindowLayout::sites && opt->size > aln->aln.sites())
    run_fail("%s: the window size %d is larger than the alignment's %d sites",
             opt->alignment.path.c_str(), opt->size, aln->aln.sites());
  // Past this check, every window of a run with tracks belongs to a chromosome or locus, which
  // track_places relies on.
  if ((opt->bedgraph || opt->bed) && plan->layout == flatrank::WindowLayout::sites)
    run_fail("--bedgraph and --bed need places of a genome: an alignment with chromosomes (VCF, "
             "BCF, MAF) or loci (--loci, or one file per locus)");
}

// Used both to list the whole run's windows and to score a part of them. The two have to share
// these settings, or the numbers begin and end taken from the list would point at other windows
// when scoring.
static flatrank::WindowOptions window_options(const struct options *opt,
                                              const struct window_plan *plan) {
  flatrank::WindowOptions w;
  w.layout = plan->layout;
  w.loci = plan->loci;
  w.size = opt->size;
  w.step = opt->step;
  w.last_window = opt->last_window;
  w.min_sites = opt->min_sites;
  return w;
}

/* The windows of the run, [*begin, *end) of all: those whose start lies in
 * the region (on its chromosome, for a genome region). */
static void chosen_windows(const struct options *opt, const flatrank::WindowTable &all,
                           const struct window_plan *plan, long *begin, long *end) {
  *begin = 0;
  *end = (long)all.windows.size();
  // Choosing by start alone means that regions which don't overlap never share a window, even
  // where the windows themselves overlap.
  if (!opt->region.empty())
    flatrank::windows_starting_in(all, plan->chrom, plan->first, plan->last, begin, end);
}

static bool windows_robust(const struct options *opt) { return opt->statistic == "robust"; }

/* --statistic robust: the quartets around each edge in every scored window,
 * windows x edges (empty otherwise, and for a window without scores). */
static std::vector<flatrank::EdgeQuartets> window_quartets(const struct options *opt,
                                                           const struct input_alignment *aln,
                                                           const flatrank::WindowTable &wt,
                                                           const struct split_list *list) {
  if (!windows_robust(opt)) return {};
  std::vector<flatrank::SiteRange> ranges;
  // An unscored window still gets a range, of length 0, so that the result keeps one block of
  // edges per window and quartets_of_window can index it by k.
  for (const flatrank::Window &w : wt.windows)
    ranges.push_back({w.first, w.scored ? w.length : 0});
  return flatrank::edge_quartets(aln->aln, ranges, interface_edges(list),
                                 edge_quartet_options(threads_wanted(opt->threads)));
}

/* Window k's quartets around the edges, null without them. */
static const flatrank::EdgeQuartets *quartets_of_window(
    const std::vector<flatrank::EdgeQuartets> &q, const flatrank::WindowTable *wt, size_t k,
    size_t edges) {
  // The blocks lie window after window: with 3 edges, window 2 starts at element 6. Emptiness is
  // tested first, since without the robust statistic there is no element to point to.
  return q.empty() || !wt->windows[k].scored ? nullptr : &q[k * edges];
}

// Left at its default, the check only warns. With --min-variable 10, windows below 10 variable
// sites are warned of and lose their scores. With --min-variable 0, both parts are off.
static struct variable_check variable_check_of_options(const struct options *opt) {
  const struct variable_check v = {opt->min_variable,
                                   opt->min_variable > 0 && opt->min_variable_given->count() > 0};
  return v;
}

/* The windows begin .. begin + windows - 1 of the run, each with its row of
 * scores and outcomes and, with --bootstrap, its bootstrap and supports;
 * with --min-variable given, a window of too few variable sites has no
 * scores. */
static flatrank::WindowTable score_windows(const struct options *opt,
                                           const struct input_alignment *aln,
                                           const struct window_plan *plan, long begin, long windows,
                                           const struct split_list *list) {
  flatrank::WindowOptions w = window_options(opt, plan);
  // Numbered within the whole run, not within the region, to match the list that chosen_windows
  // searched.
  w.first_window = begin;
  w.windows = windows;
  w.bootstrap = opt->boot;
  const struct variable_check check = variable_check_of_options(opt);
  // Passes the threshold on only when it should remove scores; the warning is worked out
  // separately, by summarise_windows.
  w.min_variable = check.na_below ? check.min_variable : 0;
  struct progress p;
  progress_begin(&p, windows, "windows");
  // The score options hold a pointer to p, so p has to stay in scope, and progress_end has to
  // wait, until this call is done.
  flatrank::WindowTable t =
      flatrank::windows(aln->aln, interface_split_set(list), w,
                        score_options(opt->rank, threads_wanted(opt->threads), &p));
  progress_end(&p);
  return t;
}

/* Every window into the summary. */
static void summarise_windows(const struct split_list *list, const struct input_alignment *aln,
                              const flatrank::WindowTable *wt,
                              const std::vector<flatrank::EdgeQuartets> &quartets,
                              struct window_summary *s, bool chromosomes) {
  // Needs a summary already begun, as beginning it afterwards would clear these counts. The
  // windows must be scored too, for the tallies read their outcomes.
  flatrank::count_thin_windows(&s->thin, *wt, chromosomes);
  s->edges = flatrank::window_tallies(interface_split_set(list), aln->aln.names(), *wt, quartets);
}

/* With --statistic robust, each edge's q1, q2, q3 and winner in the window. */
static void write_quartet_header(struct table *t, const struct split_list *list,
                                 const std::vector<edge_splits> &edges, char *const *names) {
  for (const edge_splits &e : edges) {
    // An edge without alternatives has nothing to win against and gets no columns. The edges left
    // here have to agree in number and order with those write_quartet_cells goes through, or cells
    // slip under the wrong heads.
    if (e.alternatives == 0) continue;
    const std::string taxa = split_taxa_text(&list->splits[e.tree], names);
    write_share_header(t, taxa + ":");
    table_text(t, (taxa + QUARTET_WINNER_SUFFIX).c_str());
  }
}

// With a null q each edge still gets its cells, the winner as WINNER_NA, so that the row stays as
// wide as the header.
static void write_quartet_cells(struct table *t, const flatrank::EdgeQuartets *q, size_t edges) {
  for (size_t e = 0; e < edges; e++) {
    write_share_cells(t, q ? &q[e] : nullptr);
    table_text(t, edge_winner_name(q ? quartet_winner(&q[e]) : WINNER_NA));
  }
}

/* The name of the column of sequences that a layout adds last: "" for
 * none. */
static const char *sequence_column(flatrank::WindowLayout layout) {
  // Loci cut into windows and whole loci share one heading. The empty string for plain sites is
  // what write_windows tests before it adds the column.
  if (layout == flatrank::WindowLayout::chromosomes) return "chrom";
  return layout == flatrank::WindowLayout::sites ? "" : "locus";
}

/* The table; shifts receives the bootstrap's shifts as printed. */
static void write_windows(FILE *fp, const struct options *opt, const struct split_list *list,
                          char *const *names, const flatrank::WindowTable *wt,
                          const std::vector<edge_splits> &edges,
                          const std::vector<flatrank::EdgeQuartets> &quartets, size_t tallies,
                          flatrank::WindowLayout layout, std::vector<double> *shifts) {
  const char *const sequence = sequence_column(layout);
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"start", "end", "sites", "constant"};
  // The groups of columns follow in the same order here and in the row loop below: places, scores,
  // bootstrap, edges, shifts, quartets, sequence. A change to one has to be made in both.
  for (const char *h : header) table_text(&t, h);
  for (int i = 0; i < list->count; i++)
    table_text(&t, split_taxa_text(&list->splits[i], names).c_str());
  if (opt->boot.replicates > 0) write_window_bootstrap_header(&t, list, names);
  /* Added last, so that every older column keeps its place. */
  write_edge_header(&t, list, edges, names);
  if (opt->boot.replicates > 0) write_window_shift_header(&t, list, names);
  if (windows_robust(opt)) write_quartet_header(&t, list, edges, names);
  if (*sequence) table_text(&t, sequence);
  table_end_row(&t);
  for (size_t k = 0; k < wt->windows.size(); k++) {
    const flatrank::Window &w = wt->windows[k];
    table_int(&t, w.start);
    table_int(&t, w.end);
    table_int(&t, w.sites);
    table_int(&t, w.constant);
    // Scores are stored window after window: with 5 splits, split 3 of window 2 is element 2 * 5 +
    // 3 = 13.
    for (int i = 0; i < list->count; i++) {
      if (w.scored)
        table_number(&t, wt->scores[k * (size_t)list->count + (size_t)i]);
      else
        table_na(&t);
    }
    const size_t row = k * (size_t)list->count;
    // Made anew for each window, so that an unscored one can't show the supports of the window
    // before it.
    struct stretch_bootstrap b;
    if (opt->boot.replicates > 0 && w.scored) {
      b.summary = wt->bootstrap[k].summary;
      b.support.assign(&wt->support[row], &wt->support[row] + list->count);
    }
    if (opt->boot.replicates > 0) write_window_bootstrap_cells(&t, list, &b);
    write_edge_cells(&t, edges, &wt->outcome[row]);
    // Also collects the printed shifts, which the log sums up later; the table therefore has to be
    // written before the log.
    if (opt->boot.replicates > 0) write_window_shift_cells(&t, list, &b, shifts);
    if (windows_robust(opt))
      write_quartet_cells(&t, quartets_of_window(quartets, wt, k, tallies), tallies);
    if (*sequence) table_text(&t, wt->sequences[(size_t)w.sequence].c_str());
    table_end_row(&t);
  }
}

/* Each window's place for the browser tracks: its chromosome and
 * positions, or its locus and its sites' places within the locus. */
static std::vector<track_place> track_places(const flatrank::WindowTable &wt,
                                             const struct input_alignment *aln,
                                             const struct window_plan *plan) {
  // The same precedence as in settle_layout: w.sequence counts along the partition file's loci
  // when there is one, else along the alignment's.
  const flatrank::Places &loci = plan->loci.empty() ? aln->aln.loci() : plan->loci;
  const bool chromosomes = plan->layout == flatrank::WindowLayout::chromosomes;
  std::vector<track_place> out;
  for (const flatrank::Window &w : wt.windows) {
    // Turns 1-based inclusive places into 0-based starts with exclusive ends. On a chromosome,
    // 1001 to 2000 becomes 1000 to 2000. In a locus whose first is 100, a window from 101 to 150
    // becomes 0 to 50.
    const long offset = chromosomes ? 0 : loci.first[(size_t)w.sequence];
    out.push_back({wt.sequences[(size_t)w.sequence], w.start - 1 - offset, w.end - offset});
  }
  return out;
}

/* What each score column holds: its number among the score columns, the
 * taxa that head it, and its place in the tree. */
static void write_split_columns(FILE *fp, const struct split_list *list, char *const *names,
                                int taxa) {
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"column", "taxa", "size_a", "size_b", "edge", "role"};
  for (const char *h : header) table_text(&t, h);
  table_end_row(&t);
  for (int i = 0; i < list->count; i++) {
    const struct split *const sp = &list->splits[i];
    // Counts from 1 in the order of the list, which is also the order of the score columns in
    // write_windows.
    table_int(&t, i + 1);
    table_text(&t, split_taxa_text(sp, names).c_str());
    table_int(&t, sp->size);
    // The other side of the split: with 10 taxa and a size of 3, this is 7.
    table_int(&t, taxa - sp->size);
    // An edge number of 0 or less means that the split has no place among the tree's edges to
    // report.
    if (sp->edge > 0)
      table_int(&t, sp->edge);
    else
      table_na(&t);
    table_text(&t, split_role_name(sp->role));
    table_end_row(&t);
  }
}

static const char *layout_name(flatrank::WindowLayout layout) {
  switch (layout) {
    case flatrank::WindowLayout::chromosomes: return "chromosomes";
    case flatrank::WindowLayout::loci: return "loci";
    case flatrank::WindowLayout::whole_loci: return "each locus";
    default: return "sites";
  }
}

/* "sites in no window" where windows follow chromosomes or loci, or with
 * the last shorter window: counted from the windows of the whole run. */
static void log_uncovered_count(FILE *fp, long sites, const flatrank::WindowTable &all,
                                bool last_window) {
  // One sweep along the windows, with reached as the end of what is already counted. Windows of
  // 100 sites at 0 and 50 add 100, then 150 - 100 = 50, so the shared sites count once. This holds
  // only while the windows come in order of their first site.
  long covered = 0, reached = 0;
  for (const flatrank::Window &w : all.windows) {
    const long from = std::max<long>(w.first, reached), to = (long)w.first + w.length;
    if (to > from) covered += to - from;
    // The maximum keeps the mark from moving back when a later window ends before an earlier one,
    // which would count sites twice.
    reached = std::max(reached, to);
  }
  // The hint appears only when sites are left out and --last-window was not given, since advising
  // an option already in use would not help.
  fprintf(fp, "sites in no window: %ld%s\n", sites - covered,
          sites > covered && !last_window
              ? " (between windows, or after the last whole window of a chromosome or locus; "
                "--last-window scores the last ones)"
              : "");
}

static void write_windows_log(FILE *fp, const struct options *opt,
                              const struct input_alignment *aln, const struct window_plan *plan,
                              const flatrank::WindowTable &all_windows, int windows, int scored,
                              long scores, const flatrank::SolveCounts &counts,
                              const struct window_summary *s, const std::vector<double> &shifts) {
  log_start(fp);
  log_setting(fp, "subcommand", "windows");
  log_setting(fp, "splits", split_choice_text(&opt->choice).c_str());
  if (plan->layout != flatrank::WindowLayout::sites)
    log_setting(fp, "windows along", layout_name(plan->layout));
  if (!opt->loci.empty()) log_setting(fp, "loci file", opt->loci.c_str());
  // Whole loci have no common size or step; the fields would be 0 here.
  if (!whole_loci(plan)) {
    log_setting_int(fp, "window size", opt->size);
    log_setting_int(fp, "step", opt->step);
  }
  if (opt->last_window) log_setting(fp, "last window", "the shorter one too");
  log_setting_int(fp, "minimum gap-free sites", opt->min_sites);
  log_variable_check(fp, &s->check);
  log_setting_int(fp, "rank", opt->rank);
  if (windows_robust(opt)) {
    log_setting(fp, "statistic", "robust");
    // These options are built for their log line alone, so the thread count of 1 has no effect on
    // the run.
    const flatrank::EdgeQuartetOptions o = edge_quartet_options(1);
    log_edge_quartet_setting(fp, &o);
  }
  log_setting(fp, "prefix", opt->prefix.c_str());
  log_bootstrap(fp, &opt->boot);
  log_setting_int(fp, "threads", threads_wanted(opt->threads));
  if (!opt->region.empty()) log_setting(fp, "region", opt->region.c_str());
  log_alignment(fp, aln);
  // Both branches speak of the whole run, hence all_windows and not the region's own. A regular
  // grid along sites follows from size and step; the other layouts have to be counted.
  if (plan->layout == flatrank::WindowLayout::sites && !opt->last_window)
    log_uncovered_sites(fp, aln->aln.sites(), opt->size, opt->step);
  else
    log_uncovered_count(fp, aln->aln.sites(), all_windows, opt->last_window);
  // From here on the figures cover just the windows of this region.
  log_setting_int(fp, "windows", windows);
  log_setting_int(fp, "windows scored", scored);
  log_window_summary(fp, s);
  log_bootstrap_shift(fp, shifts);
  log_finish(fp, scores, counts);
}

static int run_windows_command(struct options *opt) {
  settle_window_options(opt);
  const char *suffixes[WINDOWS_OUTPUTS_MAX] = {".scores.tsv", ".splits.tsv", ".log"};
  int outputs = 3;
  // Each requested track takes the next free slot, and -1 marks one not wanted. With both,
  // .bedgraph is 3 and .bed is 4; with --bed alone, .bed is 3.
  const int bedgraph = opt->bedgraph ? outputs++ : -1;
  if (bedgraph >= 0) suffixes[bedgraph] = ".bedgraph";
  const int bed = opt->bed ? outputs++ : -1;
  if (bed >= 0) suffixes[bed] = ".bed";
  struct output_file out[WINDOWS_OUTPUTS_MAX];
  outputs_prepare(out, opt->prefix, suffixes, outputs, opt->force);

  struct window_plan plan;
  // Comes before the reading, as it decides how much of the file is read, and a chromosome in plan
  // tells the reader that the region is a genomic one.
  const std::string read_region = settle_region(opt, &plan);
  struct input_alignment aln =
      read_input_alignment(&opt->alignment, read_region, !plan.chrom.empty());
  settle_layout(opt, &aln, &plan);
  struct split_input in;
  read_split_input(&opt->choice, &aln, &in);

  // Lists every window without scoring, even with a region: the numbering and the count of
  // uncovered sites both refer to the whole run.
  const flatrank::WindowTable all = flatrank::window_list(aln.aln, window_options(opt, &plan));
  long begin = 0, end = 0;
  chosen_windows(opt, all, &plan, &begin, &end);
  const int windows = (int)(end - begin);
  flatrank::WindowTable wt = score_windows(opt, &aln, &plan, begin, windows, &in.list);
  const std::vector<edge_splits> edges = list_edge_splits(&in.list);
  const struct variable_check check = variable_check_of_options(opt);
  struct window_summary summary;
  begin_window_summary(&summary, &check, opt->min_sites);
  // Has to follow score_windows, because windows left without scores get no quartets.
  const std::vector<flatrank::EdgeQuartets> quartets = window_quartets(opt, &aln, wt, &in.list);
  summarise_windows(&in.list, &aln, &wt, quartets, &summary,
                    plan.layout == flatrank::WindowLayout::chromosomes);
  int scored = 0;
  for (const flatrank::Window &w : wt.windows) scored += w.scored;

  std::vector<double> shifts;
  write_windows(out[WINDOWS_OUT_SCORES].fp, opt, &in.list, aln.names.data(), &wt, edges, quartets,
                summary.edges.size(), plan.layout, &shifts);
  write_split_columns(out[WINDOWS_OUT_SPLITS].fp, &in.list, aln.names.data(), aln.aln.taxa());
  if (bedgraph >= 0 || bed >= 0) {
    const std::vector<track_place> places = track_places(wt, &aln, &plan);
    if (bedgraph >= 0)
      write_bedgraph(out[bedgraph].fp, &in.list, aln.names.data(), wt, edges, places);
    if (bed >= 0) write_bed(out[bed].fp, &in.list, aln.names.data(), wt, edges, places);
  }
  // The cast makes the product a long: 100000 windows by 50000 splits is 5000000000 scores, more
  // than an int holds.
  write_windows_log(out[WINDOWS_OUT_LOG].fp, opt, &aln, &plan, all, windows, scored,
                    (long)scored * in.list.count, wt.counts, &summary, shifts);
  outputs_commit(out, outputs);
  if (!summary.edges.empty())
    fputs(flatrank::verdict_text(flatrank::contradicted_in_windows(summary.edges),
                                 (int)summary.edges.size())
              .c_str(),
          stderr);
  /* Warned of once the run has succeeded: a failure stays one line. */
  warn_of_alignment(&aln);
  warn(thin_windows_warning(&summary));
  // A region without sites is no failure: its outputs have been committed like any others, and the
  // user is only told why they hold no scores.
  if (aln.aln.sites() == 0)
    warn(opt->alignment.path + ": the region " + opt->region +
         " holds no site: a piece of no sites, whose windows have no scores (merge joins it)");
  free_split_input(&in);
  return 0;
}

}  // namespace windows_command
