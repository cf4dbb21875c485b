/* Replicate draws of a stretch and the replicate scores of its splits. */
#include "bootstrap.h"

#include "parallel.h"

#include <math.h>

#include <algorithm>
#include "replicate.h"
#include "resample.h"
#include "verify.h"

/* Whether the site patterns count every pattern as the stretch's table does. */
static int agrees_with_table(const struct stretch *st, const std::vector<int> &site_pattern) {
  std::vector<int> seen((size_t)st->patterns, 0);
  for (const int p : site_pattern) {
    if (p < 0 || p >= st->patterns) return 0;
    seen[(size_t)p]++;
  }
  for (int p = 0; p < st->patterns; p++)
    if (seen[(size_t)p] != st->counter[p]) return 0;
  return 1;
}

static uint64_t replicate_stream(const struct replicate_draws *d, int r) {
  // Replicate r fills the low 32 bits and the key the high ones: key 3 and r 2 give 3 * 2^32 + 2 =
  // 12884901890. Keys must stay below 2^32, or their upper bits are lost and two stretches could
  // share streams.
  return d->key << 32 | (uint64_t)r;
}

/* Room for one replicate's counts: at least one slot. */
static size_t count_slots(const struct stretch *st) {
  return (size_t)(st->patterns > 0 ? st->patterns : 1);
}

/* Draws replicate r into out (st->patterns counts). */
static void draw_replicate(const struct replicate_draws *d, int r, int *out) {
  const struct bootstrap_plan *const b = d->plan;
  const struct stretch *const st = d->st;
  // Loci take precedence over blocks. The site bootstrap works from the table's counts alone,
  // which is why site_pattern may be empty for it. The same r must give the same counts on each
  // call, since replicate_counts may draw it again.
  if (b->loci > 0)
    resample_locus_counts(d->site_pattern.data(), b->site_locus, (long)d->site_pattern.size(),
                          b->loci, st->patterns, b->seed, replicate_stream(d, r), out);
  else if (b->block == 1)
    resample_site_counts(st->counter, st->patterns, b->seed, replicate_stream(d, r), out);
  else
    resample_block_counts(d->site_pattern.data(), (long)d->site_pattern.size(), b->block,
                          st->patterns, b->seed, replicate_stream(d, r), out);
}

int begin_replicate_draws(const struct bootstrap_plan *plan, uint64_t key,
                          const struct stretch *st, std::vector<int> *site_pattern,
                          size_t kept_bytes, struct replicate_draws *d) {
  d->plan = plan;
  d->st = st;
  d->key = key;
  // The swap comes before the check, so the caller's vector no longer holds its patterns even when
  // 0 is returned.
  d->site_pattern.swap(*site_pattern);
  if ((plan->block > 1 || plan->loci > 0) && !agrees_with_table(st, d->site_pattern)) return 0;
  const size_t patterns = count_slots(st);
  const size_t B = (size_t)plan->replicates;
  // With 4-byte ints and a limit of KEPT_COUNTS_BYTES (67,108,864), 1000 replicates of 5000
  // patterns take 20,000,000 bytes and are kept; with 20000 patterns they take 80,000,000 and are
  // not.
  d->kept = B * patterns * sizeof(int) <= kept_bytes;
  d->counts.assign(d->kept ? B * patterns : patterns, 0);
  d->norm2.assign(B, 0.0);
  d->ambiguous.assign(B, 0.0);
  for (int r = 0; r < plan->replicates; r++) {
    stop_if_cancelled(plan->cancel);
    // When not kept, each replicate overwrites the same slots; its two norms are stored either
    // way, so that scoring need not compute them for each split.
    int *const counts = d->counts.data() + (d->kept ? (size_t)r * patterns : 0);
    draw_replicate(d, r, counts);
    d->norm2[(size_t)r] = frequencies_norm2(counts, st->patterns, st->gap_free);
    d->ambiguous[(size_t)r] = ambiguous_norm2_of(st, counts, st->gap_free);
  }
  return 1;
}

/* The counts of replicate r: kept, or drawn again into scratch. */
static const int *replicate_counts(const struct replicate_draws *d, int r,
                                   std::vector<int> *scratch) {
  if (d->kept) return d->counts.data() + (size_t)r * count_slots(d->st);
  // Drawn into the caller's scratch, not into d->counts, because splits scored side by side share
  // d. The result holds until the next call with the same scratch.
  scratch->resize(count_slots(d->st));
  draw_replicate(d, r, scratch->data());
  return scratch->data();
}

int replicate_split_scores(const struct replicate_draws *d, const unsigned int *mask,
                           struct split_scorer *w, double *scores) {
  struct split_flattening f;
  int status = make_split_flattening(d->st, mask, w, &f);
  std::vector<int> scratch;
  for (int r = 0; status == FLAT_OK && r < d->plan->replicates; r++) {
    // Tested here rather than through stop_if_cancelled because the flattening must be freed
    // before the exception leaves.
    if (d->plan->cancel && d->plan->cancel->load(std::memory_order_relaxed)) {
      free_split_flattening(&f);
      throw work_cancelled();
    }
    // The first status other than FLAT_OK ends the loop and leaves the later scores unwritten.
    status = replicate_score(&f, replicate_counts(d, r, &scratch), d->st->gap_free,
                             d->norm2[(size_t)r], d->ambiguous[(size_t)r], w, &scores[r]);
  }
  free_split_flattening(&f);
  return status;
}

/* Linear between the order statistics around (n - 1) p of sorted. */
static double quantile(const std::vector<double> &sorted, double p) {
  // 101 sorted values at p = 0.025 give h = 2.5, halfway between sorted[2] and sorted[3]. sorted
  // must not be empty.
  const double h = (double)(sorted.size() - 1) * p;
  const size_t i = (size_t)floor(h);
  if (i + 1 >= sorted.size()) return sorted.back();
  return sorted[i] + (h - (double)i) * (sorted[i + 1] - sorted[i]);
}

void summarise_replicates(const double *scores, int n, double estimate,
                          struct replicate_summary *s) {
  double sum = 0.0;
  for (int r = 0; r < n; r++) sum += scores[r];
  s->mean = sum / n;
  double squares = 0.0;
  for (int r = 0; r < n; r++) squares += (scores[r] - s->mean) * (scores[r] - s->mean);
  s->sd = sqrt(squares / (n - 1));
  std::vector<double> sorted(scores, scores + n);
  std::sort(sorted.begin(), sorted.end());
  // With a data score of 0.10, a mean of 0.12 and quantiles of 0.08 and 0.17, the shift is 0.02
  // and the interval runs from 0.06 to 0.15.
  s->shift = s->mean - estimate;
  s->low = quantile(sorted, 0.025) - s->shift;
  s->high = quantile(sorted, 0.975) - s->shift;
}

double edge_support(const double *tree, const std::vector<const double *> &alternatives, int n) {
  int wins = 0;
  for (int r = 0; r < n; r++) {
    bool below = true;
    // A tie is not a win. Without alternatives each replicate counts as a win, so the support is
    // 1.
    for (const double *alt : alternatives) below = below && tree[r] < alt[r];
    wins += below;
  }
  return (double)wins / n;
}
