/* What the tree's procedure and its replicates share: the workers and
 * one amalgamation of quartets. */
#ifndef TREE_INTERNAL_H
#define TREE_INTERNAL_H

#include <stdint.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "assembly.h"
#include "tree.h"

/* Runs job(worker, begin, end) on threads workers, each taking a
 * contiguous block of [0, n); results go to slots indexed by i, so they do
 * not depend on the number of workers.  An exception of a worker is thrown
 * again here once every worker has ended; blocks that get no thread (the
 * system has none to spare) run here. */
template <class Job>
static void for_each_index(long n, int threads, Job job) {
  if (threads <= 1 || n < 2) {
    job(0, 0, n);
    return;
  }
  const int workers = (int)std::min<long>(threads, n);
  std::vector<std::exception_ptr> failure((size_t)workers);
  const auto block = [&](int w) {
    try {
      job(w, n * w / workers, n * (w + 1) / workers);
    } catch (...) {
      failure[(size_t)w] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  int started = 0;
  try {
    for (; started < workers; started++) pool.emplace_back(block, started);
  } catch (const std::system_error &) {
    for (int w = started; w < workers; w++) block(w);
  }
  for (std::thread &t : pool) t.join();
  for (const std::exception_ptr &e : failure)
    if (e) std::rethrow_exception(e);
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
