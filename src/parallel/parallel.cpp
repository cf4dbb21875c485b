/* The worker pool: items handed out one at a time from a shared counter,
 * so that slow items do not hold up a fixed share. */
#include "parallel.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int available_cores(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

/* What the workers share. */
struct pool {
  const struct parallel_work *w;
  std::atomic<long> next{0};
  std::atomic<long> done{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = 0;
};

static void worker(struct pool *p) {
  const struct parallel_work *const w = p->w;
  w->worker_begin(w->ctx);
  for (long i; (i = p->next.fetch_add(1)) < w->items;) {
    w->item(w->ctx, i);
    p->done.fetch_add(1);
  }
  std::lock_guard<std::mutex> hold(p->lock);
  w->worker_end(w->ctx);
  p->running--;
  p->finished.notify_one();
}

static void run_inline(const struct parallel_work *w) {
  for (long i = 0; i < w->items; i++) {
    w->item(w->ctx, i);
    if (w->progress) w->progress(w->ctx, i + 1);
  }
}

/* Reports progress until every worker has ended. */
static void wait_for_workers(struct pool *p) {
  std::unique_lock<std::mutex> hold(p->lock);
  while (p->running > 0) {
    p->finished.wait_for(hold, std::chrono::milliseconds(250));
    if (p->w->progress) p->w->progress(p->w->ctx, p->done.load());
  }
}

void parallel_run(const struct parallel_work *w, int threads) {
  const long workers = threads < w->items ? threads : w->items;
  if (workers <= 1) {
    run_inline(w);
    return;
  }
  struct pool p;
  p.w = w;
  p.running = (int)workers;
  std::vector<std::thread> team;
  team.reserve((size_t)workers);
  for (long k = 0; k < workers; k++) team.emplace_back(worker, &p);
  wait_for_workers(&p);
  for (std::thread &t : team) t.join();
}
