/* The worker pool: items handed out one at a time from a shared counter,
 * so that slow items do not hold up a fixed share. */
#include "parallel.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int available_cores(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

int parallel_workers(const struct parallel_work *w, int threads) {
  const long workers = threads < w->items ? threads : w->items;
  return workers > 1 ? (int)workers : 1;
}

/* What the workers share. */
struct pool {
  const struct parallel_work *w;
  std::atomic<long> next{0};
  std::atomic<long> done{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = 0;
  std::exception_ptr failure;
};

/* Keeps the first failure and hands out no more items. */
static void stop_on(struct pool *p, std::exception_ptr e) {
  std::lock_guard<std::mutex> hold(p->lock);
  if (!p->failure) p->failure = e;
  p->next.store(p->w->items);
}

static void worker(struct pool *p, int k) {
  const struct parallel_work *const w = p->w;
  try {
    if (w->worker_begin) w->worker_begin(w->ctx, k);
    for (long i; (i = p->next.fetch_add(1)) < w->items;) {
      stop_if_cancelled(w->cancel);
      w->item(w->ctx, k, i);
      p->done.fetch_add(1);
    }
  } catch (...) {
    stop_on(p, std::current_exception());
  }
  std::lock_guard<std::mutex> hold(p->lock);
  try {
    if (w->worker_end) w->worker_end(w->ctx, k);
  } catch (...) {
    if (!p->failure) p->failure = std::current_exception();
  }
  p->running--;
  p->finished.notify_one();
}

static void run_inline(const struct parallel_work *w) {
  if (w->worker_begin) w->worker_begin(w->ctx, 0);
  try {
    for (long i = 0; i < w->items; i++) {
      stop_if_cancelled(w->cancel);
      w->item(w->ctx, 0, i);
      if (w->progress) w->progress(w->ctx, i + 1);
    }
  } catch (...) {
    if (w->worker_end) w->worker_end(w->ctx, 0);
    throw;
  }
  if (w->worker_end) w->worker_end(w->ctx, 0);
}

/* Reports progress until every worker has ended. */
static void wait_for_workers(struct pool *p) {
  std::unique_lock<std::mutex> hold(p->lock);
  while (p->running > 0) {
    p->finished.wait_for(hold, std::chrono::milliseconds(250));
    if (p->w->progress && !p->failure) p->w->progress(p->w->ctx, p->done.load());
  }
}

void parallel_run(const struct parallel_work *w, int threads) {
  const int workers = parallel_workers(w, threads);
  if (workers <= 1) {
    run_inline(w);
    return;
  }
  struct pool p;
  p.w = w;
  p.running = workers;
  std::vector<std::thread> team;
  team.reserve((size_t)workers);
  for (int k = 0; k < workers; k++) {
    try {
      team.emplace_back(worker, &p, k);
    } catch (...) {
      /* The system has no thread to spare: those started take every item
       * (they are handed out one at a time), or this thread does. */
      std::lock_guard<std::mutex> hold(p.lock);
      p.running -= workers - k;
      break;
    }
  }
  if (team.empty()) {
    run_inline(w);
    return;
  }
  wait_for_workers(&p);
  for (std::thread &t : team) t.join();
  if (p.failure) std::rethrow_exception(p.failure);
}
