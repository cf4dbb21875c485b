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

#include "analysis.h"
#include "flatBinary.h"
#include "flatrank.h"
#include "parallel.h"
#include "run.h"
#include "threaded_scoring.h"

namespace {

const int kThreads[] = {1, 2, 4, 8};

/* Every nontrivial split of the taxa, as masks. */
std::vector<unsigned int> every_split(int taxa, int *count) {
  struct split_list list;
  struct io_error err;
  if (!all_splits(taxa, &list, &err)) {
    fprintf(stderr, "%s\n", err.text);
    exit(1);
  }
  unsigned int *const masks = split_masks(&list);
  const std::vector<unsigned int> all(masks, masks + (size_t)list.count * (size_t)nints);
  *count = list.count;
  free(masks);
  free_split_list(&list);
  return all;
}

void load(const char *path, int block, struct alignment *aln) {
  read_input_alignment(path, aln);
  load_alignment(aln, block == 0 ? aln->sites : block, 4);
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
  run_set_command("thread_scaling");
  printf("cores this process may use: %d\n", available_cores());

  struct alignment aln;
  load(path, 0, &aln);
  int count = 0;
  const std::vector<unsigned int> masks = every_split(aln.taxa, &count);
  prepare_whole_alignment(path);
  char title[160];
  snprintf(title, sizeof title, "score: %d splits of %d taxa on %d sites", count, aln.taxa,
           aln.sites);
  table(title, runs, [&](int threads, std::vector<double> *scores) {
    scores->assign((size_t)count, 0.0);
    score_splits_threaded(masks.data(), count, threads, scores->data());
  });
  free_Memory_bin();
  free_alignment(&aln);
  free_Memory();

  load(path, size, &aln);
  const int windows = (aln.sites - size) / step + 1;
  snprintf(title, sizeof title, "windows: %d windows of %d sites every %d, %d splits each",
           windows, size, step, count);
  table(title, 1, [&](int threads, std::vector<double> *scores) {
    std::vector<window_result> w((size_t)windows);
    scores->assign((size_t)windows * (size_t)count, 0.0);
    score_windows_threaded(0, step, windows, size / 2, masks.data(), count, threads, w.data(),
                           scores->data(), nullptr, nullptr);
  });
  free_alignment(&aln);
  free_Memory();
  return 0;
}
