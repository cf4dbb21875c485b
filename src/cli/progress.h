/* Progress of a long run on standard error, only when it is a terminal:
 * items done, rate and time left, at most once a second. */
#ifndef FLATRANK_CLI_PROGRESS_H
#define FLATRANK_CLI_PROGRESS_H

struct progress {
  int active; /* standard error is a terminal */
  long total;
  long done;
  const char *unit; /* "splits", "windows" */
  double start;
  double last;
};

void progress_begin(struct progress *p, long total, const char *unit);
void progress_step(struct progress *p);
/* Clears the line. */
void progress_end(struct progress *p);

#endif
