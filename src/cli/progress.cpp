/* A one-line progress report on a terminal. */
#include "progress.h"

#include <stdio.h>
#include <unistd.h>

#include "run.h"

// Counts finished items and redraws one status line on standard error. progress_begin sets last
// equal to start, so nothing is printed in the first second, and progress_end can tell from last >
// start whether a line was drawn.
void progress_begin(struct progress *p, long total, const char *unit) {
  p->active = isatty(STDERR_FILENO);
  p->total = total;
  p->done = 0;
  p->unit = unit;
  p->start = run_clock();
  p->last = p->start;
}

static void print_line(const struct progress *p, double now) {
  // With 50 of 200 done after 10 s, the rate is 5.0/s and 30 s are left.
  const double rate = p->done / (now - p->start);
  const double left = rate > 0.0 ? (double)(p->total - p->done) / rate : 0.0;
  fprintf(stderr, "\rflatrank %s: %ld of %ld %s, %.1f/s, %.0f s left\033[K", run_command(), p->done,
          p->total, p->unit, rate, left);
  fflush(stderr);
}

void progress_step(struct progress *p) {
  p->done++;
  if (!p->active) return;
  const double now = run_clock();
  if (now - p->last < 1.0) return;
  p->last = now;
  print_line(p, now);
}

void progress_end(struct progress *p) {
  /* Only a line that was printed needs clearing. */
  if (p->active && p->last > p->start) fputs("\r\033[K", stderr);
}
