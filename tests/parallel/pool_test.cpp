// The worker pool: every item done once by one of the workers it reports,
// each worker's begin and end paired, a failing item thrown in the caller,
// and the work done when the system has no thread to spare.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "address_space.h"
#include "parallel.h"

namespace {

// What the workers of one run did.
struct Record {
  std::vector<std::atomic<int>> done;
  std::vector<std::atomic<int>> begun, ended;
  std::atomic<int> bad_worker{0};
  long fail_at = -1;  // the item that throws, if any
  explicit Record(long items, int workers) : done((size_t)items), begun(workers), ended(workers) {}
};

void begin(void *ctx, int k) { ((Record *)ctx)->begun[(size_t)k]++; }
void end(void *ctx, int k) { ((Record *)ctx)->ended[(size_t)k]++; }
void item(void *ctx, int k, long i) {
  Record *const r = (Record *)ctx;
  if (k < 0 || k >= (int)r->begun.size()) r->bad_worker++;
  if (i == r->fail_at) throw std::runtime_error("item " + std::to_string(i));
  r->done[(size_t)i]++;
}

parallel_work work_of(Record *r) {
  parallel_work w = {};
  w.items = (long)r->done.size();
  w.ctx = r;
  w.worker_begin = begin;
  w.item = item;
  w.worker_end = end;
  return w;
}

TEST(WorkerPool, EachItemOnceOnAnyNumberOfWorkers) {
  const struct {
    long items;
    int threads, workers;
  } cases[] = {{0, 4, 1}, {1, 4, 1}, {5, 1, 1}, {5, 3, 3}, {5, 8, 5}, {1000, 6, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.threads) + " threads");
    Record r(c.items, c.workers);
    const parallel_work w = work_of(&r);
    EXPECT_EQ(c.workers, parallel_workers(&w, c.threads));
    parallel_run(&w, c.threads);
    EXPECT_EQ(0, r.bad_worker.load());
    for (long i = 0; i < c.items; i++) EXPECT_EQ(1, r.done[(size_t)i].load()) << "item " << i;
    for (int k = 0; k < c.workers; k++) {
      EXPECT_LE(r.begun[(size_t)k].load(), 1) << "worker " << k;
      EXPECT_EQ(r.begun[(size_t)k].load(), r.ended[(size_t)k].load()) << "worker " << k;
    }
  }
}

TEST(WorkerPool, AFailingItemIsThrownInTheCallerOnceEveryWorkerHasEnded) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Record r(200, threads);
    r.fail_at = 3;
    const parallel_work w = work_of(&r);
    try {
      parallel_run(&w, threads);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ("item 3", e.what());
    }
    for (int k = 0; k < threads; k++)
      EXPECT_EQ(r.begun[(size_t)k].load(), r.ended[(size_t)k].load()) << "worker " << k;
  }
}

// The address space this process has mapped, in bytes.
rlim_t mapped_bytes(void) {
  FILE *const f = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (!f || fscanf(f, "%lu", &pages) != 1) pages = 0;
  if (f) fclose(f);
  return (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
}

// Under a limit that leaves no room for a thread's stack, the items are
// done in the calling thread rather than the run failing; ends the process
// with status 0 when they all are.
void work_without_threads(void) {
  Record r(50, 4);
  const parallel_work w = work_of(&r);
  const rlimit as = {mapped_bytes() + (4 << 20), RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &as) != 0) exit(3);
  try {
    std::thread([] {}).join();
    fprintf(stderr, "a thread started under the limit\n");
    exit(2);
  } catch (const std::system_error &) {
  }
  try {
    parallel_run(&w, 4);
  } catch (const std::exception &e) {
    fprintf(stderr, "failed: %s\n", e.what());
    exit(1);
  }
  long done = 0;
  for (const auto &d : r.done) done += d.load();
  fprintf(stderr, "%ld of 50 done\n", done);
  exit(done == 50 ? 0 : 1);
}

TEST(WorkerPool, TheWorkIsDoneWhenTheSystemHasNoThreadToSpare) {
  if (!kLimitAddressSpace) GTEST_SKIP() << "the sanitizers need unlimited address space";
  // A process of its own, without the stacks of earlier threads to reuse.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(work_without_threads(), testing::ExitedWithCode(0), "^50 of 50 done\n$");
}

}  // namespace
