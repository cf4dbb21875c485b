/* Replicate trees: the counts of a batch of replicates drawn once, then
 * each quartet mapped once per batch and scored on every replicate of it
 * from its map and the data's leading vectors, then a tree per replicate. */
#include <mutex>

#include "resample.h"
#include "tree_internal.h"

/* The replicates of a batch take at most this many bytes for their
 * quartets, and a batch holds at most BATCH_MAX replicates. */
static const size_t BATCH_BYTES = (size_t)256 << 20;
// Caps the batch where quartets are few: a record normally takes 8 bytes, so memory alone would
// let 1,000 quartets have 33,554 replicates at once.
enum { BATCH_MAX = 128 };

/* One replicate's resolution of one quartet. */
struct replicate_quartet {
  // Kept in single precision, so that a record is half the size it would be with a double; the
  // searches see the rounded weight.
  float weight;
  unsigned char split; /* 0: t0 t1 | t2 t3, 1: t0 t2 | t1 t3, 2: t0 t3 | t1 t2 */
};

/* Counts of replicate r (stream r + 1) into out, one per pattern. */
static void draw_counts(const tree_data *d, const tree_settings *s, int r, int *out) {
  // The stream depends on r alone, so a replicate draws the same counts whatever batch or worker
  // it falls in.
  const uint64_t stream = (uint64_t)r + 1;
  const int patterns = d->table.patterns;
  // Loci take precedence over blocks, and a block length of 1 or less means single sites.
  if (d->loci > 0)
    resample_locus_counts(d->site_pattern, d->site_locus, d->sites, d->loci, patterns, s->seed,
                          stream, out);
  else if (s->block > 1)
    resample_block_counts(d->site_pattern, d->sites, s->block, patterns, s->seed, stream, out);
  else
    resample_site_counts(d->counts, patterns, s->seed, stream, out);
}

/* The counts of replicates first .. first + n - 1, pattern by pattern. */
static void draw_batch(const tree_data *d, const tree_settings *s, int first, int n,
                       std::vector<int> *counts) {
  const size_t patterns = (size_t)d->table.patterns, stride = replicate_stride(n);
  // Zeroing matters beyond the first fill: the slots from n up to the stride stay 0, as
  // replicate_quartet_scores requires.
  counts->assign(patterns * stride, 0);
  for_each_index(n, s->threads, [&](int, long begin, long end) {
    std::vector<int> one(patterns);
    for (long i = begin; i < end; i++) {
      stop_if_cancelled(s->cancel);
      draw_counts(d, s, first + (int)i, one.data());
      // Each replicate fills a column of its own, so the workers write to the shared table without
      // a lock.
      for (size_t p = 0; p < patterns; p++) (*counts)[p * stride + (size_t)i] = one[p];
    }
  });
}

static quartet quartet_of(const int *q, const replicate_quartet &rq) {
  quartet out;
  out.t[0] = q[0];
  // The partner of q[0] sits at split + 1, and the other two follow in their order in q: split 1
  // gives q[0] q[2] | q[1] q[3].
  out.t[1] = q[rq.split + 1];
  int k = 2;
  for (int i = 1; i < 4; i++)
    if (i != rq.split + 1) out.t[k++] = q[i];
  out.weight = rq.weight;
  return out;
}

/* The split of q that the resolved quartet one displays. */
static unsigned char split_of(const int *q, const quartet &one) {
  // Looks at t[1] alone, and so relies on t[0] being q[0], as quartet_of lays it out.
  return (unsigned char)(one.t[1] == q[1] ? 0 : one.t[1] == q[2] ? 1 : 2);
}

// Works batch by batch in two parallel passes: the first resolves each quartet on all replicates
// of the batch, the second searches a tree for each replicate from those records. An empty steady
// means that no quartet is skipped.
void replicate_tree_splits(const tree_data *d, const tree_settings *s, const std::vector<int> &taxa,
                           const std::vector<double> &se, const std::vector<quartet> &data,
                           const std::vector<char> &steady,
                           std::vector<std::vector<std::vector<uint64_t>>> *splits) {
  const long quartets = (long)taxa.size() / 4;
  const int leaves = tree_leaves(d);
  // With 1,000,000 quartets of 8 bytes a batch gets 33 replicates; beyond 33,554,432 quartets the
  // division gives 0, which the next line raises to 1, so that the loop advances.
  size_t batch = BATCH_BYTES / ((size_t)(quartets > 0 ? quartets : 1) * sizeof(replicate_quartet));
  batch = std::max<size_t>(1, std::min<size_t>(batch, BATCH_MAX));
  splits->assign((size_t)s->bootstrap, {});
  std::vector<int> counts;
  std::vector<replicate_quartet> resolved;
  std::mutex reporting;
  for (int first = 0; first < s->bootstrap; first += (int)batch) {
    const int n = std::min<int>((int)batch, s->bootstrap - first);
    draw_batch(d, s, first, n, &counts);
    resolved.assign((size_t)quartets * (size_t)n, replicate_quartet());
    for_each_index(quartets, s->threads, [&](int, long begin, long end) {
      // One scratch per worker: prepare_replicates leaves the quartet's map and vectors in it for
      // the scoring call that follows, so the two calls must stay paired on the same w.
      quartet_work w;
      make_quartet_work(d->table.patterns, &w);
      std::vector<double> score((size_t)n * 3);
      for (long i = begin; i < end; i++) {
        stop_if_cancelled(s->cancel);
        const int *const q = &taxa[(size_t)i * 4];
        // A steady quartet takes the data's split and weight in every replicate, without being
        // mapped or scored.
        if (!steady.empty() && steady[(size_t)i]) {
          const replicate_quartet kept = {(float)data[(size_t)i].weight, split_of(q, data[(size_t)i])};
          for (int r = 0; r < n; r++) resolved[(size_t)r * (size_t)quartets + (size_t)i] = kept;
          continue;
        }
        prepare_replicates(&d->table, &d->groups, d->counts, q, &s->scoring, &w);
        replicate_quartet_scores(counts.data(), n, &s->scoring, &w, score.data());
        for (int r = 0; r < n; r++) {
          // The standard error is the data's, not estimated anew per replicate, so under WEIGHT_Z
          // only the margin varies.
          const quartet one = resolve_quartet(q, &score[(size_t)r * 3], se[(size_t)i], &s->scoring);
          // Records lie replicate by replicate, so that the second pass reads one contiguous run:
          // with 3 quartets, replicate 2 of quartet 1 is slot 7.
          replicate_quartet *const out = &resolved[(size_t)r * (size_t)quartets + (size_t)i];
          out->weight = (float)one.weight;
          out->split = split_of(q, one);
        }
      }
    });
    for_each_index(n, s->threads, [&](int, long begin, long end) {
      std::vector<quartet> qs((size_t)quartets);
      for (long r = begin; r < end; r++) {
        stop_if_cancelled(s->cancel);
        for (long i = 0; i < quartets; i++)
          qs[(size_t)i] = quartet_of(&taxa[(size_t)i * 4],
                                     resolved[(size_t)r * (size_t)quartets + (size_t)i]);
        search_outcome found;
        // The search runs on one thread because the replicates already occupy the workers; the
        // seed is the same for all, so the trees differ through their quartets alone.
        search_tree(leaves, s->seed, search_starts(s, 1), qs, nullptr, 1, &found);
        (*splits)[(size_t)(first + r)] = tree_split_sets(&found.tree);
        if (s->tree_done) {
          // The lock is held during the callback, so calls from several workers never overlap.
          const std::lock_guard<std::mutex> one_at_a_time(reporting);
          s->tree_done(s->tree_done_arg);
        }
      }
    });
  }
}

// Resamples whole loci and rebuilds the quartets from the winners already found, so nothing is
// scored again and no batches are needed.
void voted_replicate_splits(const tree_data *d, const tree_settings *s, const std::vector<int> &taxa,
                            const std::vector<unsigned char> &winners,
                            std::vector<std::vector<std::vector<uint64_t>>> *splits) {
  splits->assign((size_t)s->bootstrap, {});
  const int leaves = tree_leaves(d);
  std::mutex reporting;
  for_each_index(s->bootstrap, s->threads, [&](int, long begin, long end) {
    std::vector<int> times((size_t)d->loci);
    std::vector<quartet> quartets;
    for (long r = begin; r < end; r++) {
      stop_if_cancelled(s->cancel);
      // Uses stream r + 1, the same numbering as draw_counts.
      resample_locus_draws(d->loci, s->seed, (uint64_t)r + 1, times.data());
      voted_records(taxa, winners, times.data(), d->loci, &quartets);
      search_outcome found;
      search_tree(leaves, s->seed, search_starts(s, 1), quartets, nullptr, 1, &found);
      (*splits)[(size_t)r] = tree_split_sets(&found.tree);
      if (s->tree_done) {
        const std::lock_guard<std::mutex> one_at_a_time(reporting);
        s->tree_done(s->tree_done_arg);
      }
    }
  });
}

// Replicates run one after another here, since the threads go to local_assembly instead; the
// callback therefore needs no lock.
void local_replicate_splits(const tree_data *d, const tree_settings *s, const sampling_units *units,
                            std::vector<std::vector<std::vector<uint64_t>>> *splits) {
  splits->assign((size_t)s->bootstrap, {});
  std::vector<int> counts((size_t)d->table.patterns);
  std::vector<quartet> quartets;
  std::vector<double> sites;
  for (int r = 0; r < s->bootstrap; r++) {
    stop_if_cancelled(s->cancel);
    draw_counts(d, s, r, counts.data());
    search_outcome found;
    local_check check;
    // Only the tree is used afterwards; quartets and sites live outside the loop merely to be
    // passed again to the next replicate.
    local_assembly(d, units, &s->scoring, counts.data(), s->seed, search_starts(s, 1), s->threads,
                   s->cancel, &found, &check, &quartets, &sites);
    (*splits)[(size_t)r] = tree_split_sets(&found.tree);
    if (s->tree_done) s->tree_done(s->tree_done_arg);
  }
}
