/* Splits and windows on worker threads.  Every worker scores on its own
 * masks, packed table and solver; the alignment, and in a whole-alignment
 * run the pattern and packed tables, are shared and only read.  The
 * caller's counts of where the scores came from take in the workers'. */
#include "threaded_scoring.h"

#include <algorithm>
#include <vector>

#include "flatBinary.h"
#include "flatrank.h"
#include "parallel.h"
#include "progress.h"
#include "run.h"
#include "verify.h"

/* What every job has: the progress line and the workers' counts. */
struct job_common {
  struct progress line;
  int exact;
  int unverified;
};

static void add_worker_counts(struct job_common *c) {
  c->exact += num_exact_scores;
  c->unverified += num_unverified;
}

static void take_worker_counts(const struct job_common *c) {
  num_exact_scores += c->exact;
  num_unverified += c->unverified;
}

static void show_progress(struct job_common *c, long done) {
  while (c->line.done < done) progress_step(&c->line);
}

static void run_job(struct parallel_work *work, struct job_common *c, int threads,
                    const char *unit) {
  c->exact = 0;
  c->unverified = 0;
  progress_begin(&c->line, work->items, unit);
  parallel_run(work, threads);
  progress_end(&c->line);
  take_worker_counts(c);
}

struct split_job {
  struct job_common common;
  struct stretch_tables tables;
  const unsigned int *masks;
  void (*each)(int i, const unsigned int *mask, void *ctx);
  void *ctx;
  std::vector<int> order; /* the splits in the order handed out */
};

/* Taxa on the smaller side of a split mask. */
static int smaller_side(const unsigned int *mask) {
  int taxa = 0;
  for (int w = 0; w < nints; w++) taxa += __builtin_popcount(mask[w]) / 2;
  return taxa < nseq - taxa ? taxa : nseq - taxa;
}

/* The splits with the larger smaller sides first: their matrices are the
 * squarest and their solves the longest, and started first they do not
 * leave one worker busy at the end while the others wait. */
static void order_by_cost(struct split_job *job, int count) {
  std::vector<int> side((size_t)count);
  for (int i = 0; i < count; i++) {
    side[(size_t)i] = smaller_side(job->masks + (size_t)i * (size_t)nints);
    job->order.push_back(i);
  }
  std::stable_sort(job->order.begin(), job->order.end(),
                   [&side](int a, int b) { return side[(size_t)a] > side[(size_t)b]; });
}

static void split_worker_begin(void *ctx) {
  struct split_job *const job = (struct split_job *)ctx;
  set_stretch_tables(&job->tables);
  if (!alloc_split_masks()) run_fail("can't allocate memory for a worker's split masks");
}

static void split_item(void *ctx, long k) {
  struct split_job *const job = (struct split_job *)ctx;
  const int i = job->order[(size_t)k];
  job->each(i, job->masks + (size_t)i * (size_t)nints, job->ctx);
}

static void split_worker_end(void *ctx) {
  struct split_job *const job = (struct split_job *)ctx;
  free_split_masks();
  const struct stretch_tables none = {};
  set_stretch_tables(&none);
  add_worker_counts(&job->common);
}

static void split_progress(void *ctx, long done) {
  show_progress(&((struct split_job *)ctx)->common, done);
}

void for_splits_threaded(const unsigned int *masks, int count, int threads, const char *unit,
                         void (*each)(int i, const unsigned int *mask, void *ctx), void *ctx) {
  struct split_job job;
  get_stretch_tables(&job.tables);
  job.masks = masks;
  job.each = each;
  job.ctx = ctx;
  order_by_cost(&job, count);
  struct parallel_work work = {count,          &job,         split_worker_begin, split_item,
                               split_worker_end, split_progress};
  run_job(&work, &job.common, threads, unit);
}

static void store_split_score(int i, const unsigned int *mask, void *scores) {
  ((double *)scores)[i] = split_score(mask);
}

void score_splits_threaded(const unsigned int *masks, int count, int threads, double *scores) {
  for_splits_threaded(masks, count, threads, "splits", store_split_score, scores);
}

struct window_job {
  struct job_common common;
  int first, step, min_sites, splits;
  const unsigned int *masks;
  struct window_result *w;
  double *scores;
  void (*more)(const struct window_result *w, void *ctx);
  void *more_ctx;
};

static void window_worker_begin(void *) {
  if (!alloc_stretch_tables()) run_fail("can't allocate memory for a worker's window tables");
}

static void window_item(void *ctx, long k) {
  struct window_job *const job = (struct window_job *)ctx;
  score_window(job->first + (int)k * job->step, job->min_sites, job->masks, job->splits,
               &job->w[k], job->scores + (size_t)k * (size_t)job->splits, job->more, job->more_ctx);
}

static void window_worker_end(void *ctx) {
  free_stretch_tables();
  add_worker_counts(&((struct window_job *)ctx)->common);
}

static void window_progress(void *ctx, long done) {
  show_progress(&((struct window_job *)ctx)->common, done);
}

void score_windows_threaded(int first, int step, int windows, int min_sites,
                            const unsigned int *masks, int splits, int threads,
                            struct window_result *w, double *scores,
                            void (*more)(const struct window_result *w, void *ctx), void *ctx) {
  struct window_job job;
  job.first = first;
  job.step = step;
  job.min_sites = min_sites;
  job.splits = splits;
  job.masks = masks;
  job.w = w;
  job.scores = scores;
  job.more = more;
  job.more_ctx = ctx;
  struct parallel_work work = {windows,           &job,       window_worker_begin, window_item,
                               window_worker_end, window_progress};
  run_job(&work, &job.common, threads, "windows");
}
