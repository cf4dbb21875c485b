/* Progress of a long run on standard error, only when it is a terminal:
 * items done and the time so far, redrawn once a second whether or not an
 * item has just finished, and the rate and time left once the last
 * PROGRESS_WINDOW seconds have seen two items finish. */
#ifndef FLATRANK_CLI_PROGRESS_H
#define FLATRANK_CLI_PROGRESS_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/* The seconds over which the rate is measured: recent enough to follow a
 * run whose items change pace, long enough to span several items. */
#define PROGRESS_WINDOW 30.0

/* Items done at a moment of the run. */
struct progress_sample {
  double time;
  long done;
};

struct progress {
  int active; /* standard error is a terminal */
  long total;
  std::atomic<long> done;
  const char *unit; /* "splits", "windows", "trees" */
  double start;
  std::vector<progress_sample> samples; /* one a second, the last window's */
  std::mutex lock;                      /* stopping, for the redrawing thread */
  std::condition_variable wake;
  bool stopping;
  std::thread redraw;
};

void progress_begin(struct progress *p, long total, const char *unit);
void progress_step(struct progress *p);
/* Stops the redrawing and clears the line. */
void progress_end(struct progress *p);

/* The line for done of total items at now, samples the past ones (oldest
 * first, the first at the run's start). */
std::string progress_line(const char *command, long total, long done, const char *unit, double now,
                          const std::vector<progress_sample> &samples);

#endif
