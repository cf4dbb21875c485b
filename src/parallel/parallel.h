/* A pool of worker threads for independent items whose results go to
 * slots of their own, so that the output is the same for any number of
 * workers. */
#ifndef FLATRANK_PARALLEL_H
#define FLATRANK_PARALLEL_H

/* The work: items 0 to items - 1, each done once by item(ctx, i) in some
 * worker.  Each worker calls worker_begin before its first item and
 * worker_end after its last, in its own thread; worker_end calls never
 * overlap.  progress(ctx, done), when set, runs in the calling thread
 * now and then with the number of items done so far. */
struct parallel_work {
  long items;
  void *ctx;
  void (*worker_begin)(void *ctx);
  void (*item)(void *ctx, long i);
  void (*worker_end)(void *ctx);
  void (*progress)(void *ctx, long done);
};

/* The cores that this process may run on, at least 1. */
int available_cores(void);

/* Does the work on threads workers (at most one per item).  With one
 * worker the items run in the calling thread, in order, without
 * worker_begin and worker_end: the caller's own state serves. */
void parallel_run(const struct parallel_work *w, int threads);

#endif
