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
#include "main_internal.h"

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

/* Splits {1..k} for k = 2, 3, ...: sides of every size. */
static std::vector<std::vector<unsigned int>> some_splits(int count) {
  std::vector<std::vector<unsigned int>> out;
  for (int k = 2; (int)out.size() < count && k <= nseq / 2; k++) {
    std::vector<unsigned int> mask((size_t)nints, 0);
    for (int t = 0; t < k; t++) mask[(size_t)(t / nfit)] |= 3u << (2 * (t % nfit));
    out.push_back(mask);
  }
  return out;
}

/* The long way: the replicate's patterns (those drawn) as the stretch's
 * table, packed and scored split by split. */
static std::vector<double> rebuilt_scores(const std::vector<int> &counts,
                                          const std::vector<std::vector<unsigned int>> &splits) {
  site_code **const own_table = ppBase_unique;
  int *const own_counts = site_counter;
  const int own_unique = num_unique;
  const double own_norm2 = fnorm2;
  std::vector<std::vector<site_code>> rows((size_t)nseq);
  std::vector<site_code *> row_ptr((size_t)nseq);
  std::vector<int> drawn;
  for (int p = 0; p < own_unique; p++) {
    if (counts[(size_t)p] == 0) continue;
    for (int t = 0; t < nseq; t++) rows[(size_t)t].push_back(own_table[t][p]);
    drawn.push_back(counts[(size_t)p]);
  }
  for (int t = 0; t < nseq; t++) row_ptr[(size_t)t] = rows[(size_t)t].data();
  ppBase_unique = row_ptr.data();
  site_counter = drawn.data();
  num_unique = (int)drawn.size();
  fnorm2 = frequencies_norm2(drawn.data(), num_unique, num_no_gaps);
  free_Memory_bin();
  Data_Bin();
  std::vector<double> out;
  for (const auto &mask : splits) out.push_back(split_score(mask.data()));
  free_Memory_bin();
  ppBase_unique = own_table;
  site_counter = own_counts;
  num_unique = own_unique;
  fnorm2 = own_norm2;
  Data_Bin();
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
  infile = fopen(argv[1], "r");
  if (!infile) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  read_header();
  blocksize = nsite;
  rank = 4;
  nfit = 16;
  nints = nseq / nfit + 1;
  if (!MemAlloc() || !getSequenceData()) return 1;
  ppBase = ppBase_full;
  compress_stretch();
  Data_Bin();
  const std::vector<std::vector<unsigned int>> splits = some_splits(split_count);

  const struct bootstrap_plan plan = {replicates, 1, 1, 0, nullptr};
  std::vector<int> no_sites;
  struct replicate_draws d;
  begin_replicate_draws(&plan, 0, &no_sites, KEPT_COUNTS_BYTES, &d);
  std::vector<double> kept_scores(splits.size() * (size_t)replicates);
  double t0 = now();
  for (size_t i = 0; i < splits.size(); i++)
    replicate_split_scores(&d, splits[i].data(), &kept_scores[i * (size_t)replicates]);
  const double kept = now() - t0;

  /* The same draws, taken from d, scored the long way. */
  t0 = now();
  int differ = 0;
  const size_t patterns = (size_t)num_unique;
  std::vector<std::vector<double>> rebuilt_scores_of((size_t)replicates);
  for (int r = 0; r < replicates; r++) {
    const std::vector<int> counts(d.counts.begin() + (long)((size_t)r * patterns),
                                  d.counts.begin() + (long)((size_t)(r + 1) * patterns));
    rebuilt_scores_of[(size_t)r] = rebuilt_scores(counts, splits);
  }
  const double rebuilt = now() - t0;
  for (int r = 0; r < replicates; r++)
    for (size_t i = 0; i < splits.size(); i++)
      differ += rebuilt_scores_of[(size_t)r][i] != kept_scores[i * (size_t)replicates + (size_t)r];
  const double n = (double)replicates * (double)splits.size();
  printf("%s: %d taxa, %d sites, %d patterns; %zu splits x %d replicates; 1 thread of %ld cores\n",
         argv[1], nseq, nsite, num_unique, splits.size(), replicates,
         sysconf(_SC_NPROCESSORS_ONLN));
  printf("| way | ms per replicate score | ratio |\n|---|---|---|\n");
  printf("| kept flattening, refilled | %.3f | 1.00 |\n", 1e3 * kept / n);
  printf("| packed and built anew | %.3f | %.2f |\n", 1e3 * rebuilt / n, rebuilt / kept);
  printf("scores that differ between the ways: %d\n", differ);
  return 0;
}
