/* The tree's workers: a range of indices shared among the threads of the
 * program's one worker pool (src/parallel), in contiguous blocks. */
#ifndef TREE_WORKERS_H
#define TREE_WORKERS_H

#include <algorithm>

#include "parallel.h"

/* Runs job(worker, begin, end) on up to threads workers, over contiguous
 * blocks of [0, n), as many as the workers, so that a job makes its
 * scratch once per block; results go to slots indexed by i, so they do
 * not depend on the number of workers.  An exception of a job is thrown
 * again here once every worker has ended; blocks that get no thread (the
 * system has none to spare) run on the others, or here. */
template <class Job>
static void for_each_index(long n, int threads, Job job) {
  struct blocks {
    Job *job;
    long n, count;
  } b = {&job, n, std::max<long>(1, std::min<long>(threads, n))};
  struct parallel_work work = {};
  work.items = b.count;
  work.ctx = &b;
  work.item = [](void *ctx, int worker, long i) {
    const struct blocks *const b = (const struct blocks *)ctx;
    (*b->job)(worker, b->n * i / b->count, b->n * (i + 1) / b->count);
  };
  parallel_run(&work, threads);
}

#endif
