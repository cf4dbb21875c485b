/* The cost of bootstrap replicates: each split's flattening kept and
 * refilled with a replicate's counts, against the same replicates scored
 * the long way, by packing the replicate's pattern table and building
 * every matrix anew.  One run, both ways on the same draws, side by side.
 *
 *     bootstrap_cost INFILE [--replicates B] [--splits N]
 *
 * The splits are the first N of the taxa's cherries and larger sides
 * {1..k}; the table gives seconds per replicate score and the ratio. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "bootstrap.h"
#include "flatBinary.h"
#include "flatrank.h"
#include "classic_infile.h"
#include "main_internal.h"

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

/* Splits {1..k} for k = 2, 3, ...: sides of every size. */
static std::vector<std::vector<unsigned int>> some_splits(const struct stretch *st, int count) {
  std::vector<std::vector<unsigned int>> out;
  for (int k = 2; (int)out.size() < count && k <= st->taxa / 2; k++) {
    std::vector<unsigned int> mask((size_t)st->words, 0);
    for (int t = 0; t < k; t++) mask[(size_t)(t / 16)] |= 3u << (2 * (t % 16));
    out.push_back(mask);
  }
  return out;
}

/* The long way: the replicate's patterns (those drawn) as a stretch's
 * table, packed and scored split by split. */
static std::vector<double> rebuilt_scores(const struct stretch *st, const std::vector<int> &counts,
                                          const std::vector<std::vector<unsigned int>> &splits,
                                          struct split_scorer *w) {
  struct stretch drawn;
  clear_stretch(&drawn);
  drawn.taxa = st->taxa;
  drawn.words = st->words;
  drawn.gap_free = st->gap_free;
  std::vector<int> kept;
  for (int p = 0; p < st->patterns; p++)
    if (counts[(size_t)p] > 0) kept.push_back(p);
  drawn.patterns = (int)kept.size();
  drawn.code_words = st->code_words;
  const size_t words = (size_t)st->code_words;
  drawn.codes = (uint64_t *)malloc((kept.size() * words + 1) * sizeof *drawn.codes);
  drawn.counter = (int *)malloc((kept.size() + 1) * sizeof *drawn.counter);
  for (size_t i = 0; i < kept.size(); i++)
    memcpy(drawn.codes + i * words, st->codes + (size_t)kept[i] * words, words * sizeof *drawn.codes);
  for (size_t i = 0; i < kept.size(); i++) drawn.counter[i] = counts[(size_t)kept[i]];
  drawn.norm2 = frequencies_norm2(drawn.counter, drawn.patterns, drawn.gap_free);
  Data_Bin(&drawn);
  std::vector<double> out;
  for (const auto &mask : splits) {
    double score;
    split_score(&drawn, mask.data(), w, &score);
    out.push_back(score);
  }
  free_stretch(&drawn);
  return out;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bootstrap_cost INFILE [--replicates B] [--splits N]\n");
    return 1;
  }
  int replicates = 20, split_count = 6;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--replicates")) replicates = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "--splits")) split_count = atoi(argv[i + 1]);
  }
  struct site_table table;
  if (!read_classic_infile(argv[1], &table)) return 1;
  struct stretch st;
  if (unique_sites(&table, 0, nsite, 0, &st) != FLAT_OK || Data_Bin(&st) != FLAT_OK) return 1;
  struct split_scorer w;
  if (make_split_scorer(st.words, 4, &w) != FLAT_OK) return 1;
  const std::vector<std::vector<unsigned int>> splits = some_splits(&st, split_count);

  const struct bootstrap_plan plan = {replicates, 1, 1, 0, nullptr};
  std::vector<int> no_sites;
  struct replicate_draws d;
  begin_replicate_draws(&plan, 0, &st, &no_sites, KEPT_COUNTS_BYTES, &d);
  std::vector<double> kept_scores(splits.size() * (size_t)replicates);
  double t0 = now();
  for (size_t i = 0; i < splits.size(); i++)
    replicate_split_scores(&d, splits[i].data(), &w, &kept_scores[i * (size_t)replicates]);
  const double kept = now() - t0;

  /* The same draws, taken from d, scored the long way. */
  t0 = now();
  int differ = 0;
  const size_t patterns = (size_t)st.patterns;
  std::vector<std::vector<double>> rebuilt_scores_of((size_t)replicates);
  for (int r = 0; r < replicates; r++) {
    const std::vector<int> counts(d.counts.begin() + (long)((size_t)r * patterns),
                                  d.counts.begin() + (long)((size_t)(r + 1) * patterns));
    rebuilt_scores_of[(size_t)r] = rebuilt_scores(&st, counts, splits, &w);
  }
  const double rebuilt = now() - t0;
  for (int r = 0; r < replicates; r++)
    for (size_t i = 0; i < splits.size(); i++)
      differ += rebuilt_scores_of[(size_t)r][i] != kept_scores[i * (size_t)replicates + (size_t)r];
  const double n = (double)replicates * (double)splits.size();
  printf("%s: %d taxa, %d sites, %d patterns; %zu splits x %d replicates; 1 thread of %ld cores\n",
         argv[1], nseq, nsite, st.patterns, splits.size(), replicates,
         sysconf(_SC_NPROCESSORS_ONLN));
  printf("| way | ms per replicate score | ratio |\n|---|---|---|\n");
  printf("| kept flattening, refilled | %.3f | 1.00 |\n", 1e3 * kept / n);
  printf("| packed and built anew | %.3f | %.2f |\n", 1e3 * rebuilt / n, rebuilt / kept);
  printf("scores that differ between the ways: %d\n", differ);
  free_split_scorer(&w);
  free_stretch(&st);
  free_Memory();
  return 0;
}
