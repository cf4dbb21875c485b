/* The tree's workers: a range of indices shared among threads. */
#ifndef TREE_WORKERS_H
#define TREE_WORKERS_H

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel.h"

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

#endif
