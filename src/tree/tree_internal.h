/* What the tree's procedure and its replicates share: the workers and
 * one amalgamation of quartets. */
#ifndef TREE_INTERNAL_H
#define TREE_INTERNAL_H

#include <stdint.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "assembly.h"
#include "tree.h"

/* Runs job(worker, begin, end) on threads workers, each taking a
 * contiguous block of [0, n); results go to slots indexed by i, so they do
 * not depend on the number of workers. */
template <class Job>
static void for_each_index(long n, int threads, Job job) {
  if (threads <= 1 || n < 2) {
    job(0, 0, n);
    return;
  }
  const int workers = (int)std::min<long>(threads, n);
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; w++)
    pool.emplace_back(job, w, n * w / workers, n * (w + 1) / workers);
  for (std::thread &t : pool) t.join();
}

/* Leaves of the tree of d: its groups, or its rows. */
int tree_leaves(const struct tree_data *d);

/* Stepwise addition in the seed's order, then interchanges; returns how
 * many interchanges were applied. */
int assemble(int taxa, uint64_t seed, const std::vector<quartet> &quartets, unrooted_tree *out);

/* The splits of each of s->bootstrap replicate trees, each from the
 * quartets of taxa scored on counts drawn from d (sites, blocks or loci)
 * and weighted with the standard errors se of the data's quartets, in the
 * replicate's slot of splits. */
void replicate_tree_splits(const struct tree_data *d, const struct tree_settings *s,
                           const std::vector<int> &taxa, const std::vector<double> &se,
                           std::vector<std::vector<std::vector<uint64_t>>> *splits);

#endif
