/* The one pool of worker threads, of the scoring and the tree: independent
 * items whose results go to slots of their own, so that the output is the
 * same for any number of workers. */
#ifndef FLATRANK_PARALLEL_H
#define FLATRANK_PARALLEL_H

#include <atomic>
#include <stdexcept>

/* What the work of a run throws between two of its items once the run's
 * cancel flag is set (from any thread): it unwinds, freeing what it holds,
 * and its caller tells the cancellation from a failure by its type. */
struct work_cancelled : std::runtime_error {
  work_cancelled() : std::runtime_error("cancelled") {}
};

/* Throws work_cancelled when cancel (null: never) is set. */
inline void stop_if_cancelled(const std::atomic<bool> *cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) throw work_cancelled();
}

/* The work: items 0 to items - 1, each done once by item(ctx, worker, i)
 * in one of the workers, numbered from 0.  Each worker calls worker_begin
 * (unless null) before its first item and worker_end (unless null) after
 * its last, in its own thread; worker_end calls never overlap.
 * progress(ctx, done), when set, runs in the calling thread now and then
 * with the number of items done so far.  Once cancel (unless null) is set,
 * no worker starts another item and parallel_run throws work_cancelled. */
struct parallel_work {
  long items;
  void *ctx;
  void (*worker_begin)(void *ctx, int worker);
  void (*item)(void *ctx, int worker, long i);
  void (*worker_end)(void *ctx, int worker);
  void (*progress)(void *ctx, long done);
  const std::atomic<bool> *cancel = nullptr;
};

/* The cores that this process may run on, at least 1. */
int available_cores(void);

/* The workers that parallel_run starts for w and threads: one per item at
 * most, at least 1. */
int parallel_workers(const struct parallel_work *w, int threads);

/* Does the work on parallel_workers(w, threads) workers: in the calling
 * thread when that is one, else on threads of their own while the calling
 * thread reports the progress.  Workers that the system has no thread for
 * leave their items to the others (to the calling thread, when none has
 * one).  An exception that leaves a worker's calls stops the handing out
 * of items and is thrown again in the calling thread once every worker has
 * ended (the first of them, when several fail). */
void parallel_run(const struct parallel_work *w, int threads);

#endif
