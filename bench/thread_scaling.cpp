/* Speed of the scoring on worker threads against one thread: every split
 * of an alignment on the whole of it, and every split on sliding windows.
 * Prints, per thread count, the best time of RUNS of the scoring (reading
 * and compressing the alignment left out; the best, since other work on
 * the machine only ever adds time), the speed-up over one thread, the
 * speed-up per thread, and whether the scores are bit for bit those of
 * one thread.  Never part of the tests.
 *
 *   thread_scaling ALIGNMENT WINDOW STEP [RUNS] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "flatrank.hpp"
#include "io.h"
#include "parallel.h"
#include "run.h"

namespace {

const int kThreads[] = {1, 2, 4, 8};

/* Every nontrivial split of the taxa. */
std::vector<flatrank::Split> every_split(int taxa) {
  struct split_list list;
  struct io_error err;
  if (!all_splits(taxa, &list, &err)) {
    fprintf(stderr, "%s\n", err.text);
    exit(1);
  }
  std::vector<flatrank::Split> out;
  for (int i = 0; i < list.count; i++)
    out.emplace_back(list.splits[i].taxa, list.splits[i].taxa + list.splits[i].size);
  free_split_list(&list);
  return out;
}

/* Fewest seconds of runs calls of job(threads, scores). */
template <class Job>
double best_time(int runs, int threads, std::vector<double> *scores, Job job) {
  std::vector<double> t;
  for (int r = 0; r < runs; r++) {
    const double start = run_clock();
    job(threads, scores);
    t.push_back(run_clock() - start);
  }
  return *std::min_element(t.begin(), t.end());
}

template <class Job>
void table(const char *title, int runs, Job job) {
  printf("\n%s\n%8s %12s %9s %12s %10s\n", title, "threads", "seconds", "speed-up",
         "per thread", "identical");
  std::vector<double> one;
  double base = 0.0;
  for (int threads : kThreads) {
    std::vector<double> scores;
    const double t = best_time(runs, threads, &scores, job);
    if (threads == 1) {
      one = scores;
      base = t;
    }
    const bool same = scores.size() == one.size() &&
                      memcmp(scores.data(), one.data(), one.size() * sizeof(double)) == 0;
    printf("%8d %12.3f %9.2f %12.2f %10s\n", threads, t, base / t, base / t / threads,
           same ? "yes" : "NO");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: thread_scaling ALIGNMENT WINDOW STEP [RUNS]\n");
    return 2;
  }
  const char *const path = argv[1];
  const int size = atoi(argv[2]), step = atoi(argv[3]);
  const int runs = argc > 4 ? atoi(argv[4]) : 5;
  printf("cores this process may use: %d\n", available_cores());

  const flatrank::Alignment aln = flatrank::read_alignment(path);
  const std::vector<flatrank::Split> splits = every_split(aln.taxa());
  const flatrank::Stretch whole(aln);
  char title[160];
  snprintf(title, sizeof title, "score: %zu splits of %d taxa on %d sites", splits.size(),
           aln.taxa(), aln.sites());
  table(title, runs, [&](int threads, std::vector<double> *scores) {
    flatrank::ScoreOptions o;
    o.threads = threads;
    *scores = flatrank::score_splits(whole, splits, o);
  });

  flatrank::WindowOptions w;
  w.size = size;
  w.step = step;
  const int windows = (aln.sites() - size) / step + 1;
  snprintf(title, sizeof title, "windows: %d windows of %d sites every %d, %zu splits each",
           windows, size, step, splits.size());
  table(title, 1, [&](int threads, std::vector<double> *scores) {
    flatrank::ScoreOptions o;
    o.threads = threads;
    *scores = flatrank::windows(aln, splits, w, o).scores;
  });
  return 0;
}
