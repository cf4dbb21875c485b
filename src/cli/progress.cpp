/* A one-line progress report on a terminal, redrawn by a thread of its own. */
#include "progress.h"

#include <stdio.h>
#include <unistd.h>

#include "run.h"

std::string progress_line(const char *command, long total, long done, const char *unit, double now,
                          const std::vector<progress_sample> &samples) {
  char text[256];
  const double elapsed = now - samples.front().time;
  int n = snprintf(text, sizeof text, "flatrank %s: %ld of %ld %s, %.0f s so far", command, done,
                   total, unit, elapsed);
  /* The oldest sample within the window: the rate of the items since. */
  size_t from = 0;
  while (from + 1 < samples.size() && now - samples[from + 1].time >= PROGRESS_WINDOW) from++;
  const progress_sample &then = samples[from];
  const long finished = done - then.done;
  if (finished >= 2 && now > then.time && done < total) {
    const double rate = (double)finished / (now - then.time);
    snprintf(text + n, sizeof text - (size_t)n, ", %.2g/s, about %.0f s left", rate,
             (double)(total - done) / rate);
  }
  return text;
}

/* Once a second until stopped: a sample and the line. */
static void redraw_loop(struct progress *p) {
  std::unique_lock<std::mutex> hold(p->lock);
  while (!p->wake.wait_for(hold, std::chrono::seconds(1), [p] { return p->stopping; })) {
    const double now = run_clock();
    const long done = p->done.load();
    while (p->samples.size() > 1 && now - p->samples[1].time > PROGRESS_WINDOW)
      p->samples.erase(p->samples.begin());
    fprintf(stderr, "\r%s\033[K",
            progress_line(run_command(), p->total, done, p->unit, now, p->samples).c_str());
    fflush(stderr);
    p->samples.push_back({now, done});
  }
}

void progress_begin(struct progress *p, long total, const char *unit) {
  p->active = isatty(STDERR_FILENO);
  p->total = total;
  p->done = 0;
  p->unit = unit;
  p->start = run_clock();
  p->samples.assign(1, progress_sample{p->start, 0});
  p->stopping = false;
  if (p->active) p->redraw = std::thread(redraw_loop, p);
}

void progress_step(struct progress *p) { p->done++; }

void progress_end(struct progress *p) {
  if (!p->redraw.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(p->lock);
    p->stopping = true;
  }
  p->wake.notify_one();
  p->redraw.join();
  /* Only a line that was printed needs clearing. */
  if (p->samples.size() > 1) fputs("\r\033[K", stderr);
}
