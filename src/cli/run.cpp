/* The run-wide record of a subcommand: its name, command line and clock. */
#include "run.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static const char *command_word = "";
static std::string command_line;
static double start_time;

double run_clock(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

void run_set_command(const char *word) {
  command_word = word;
  start_time = run_clock();
}

/* arg as one shell word: as it is when it holds only safe characters,
 * otherwise in single quotes. */
static std::string shell_word(const char *arg) {
  static const char safe[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=,:+@%";
  std::string s(arg);
  if (!s.empty() && s.find_first_not_of(safe) == std::string::npos) return s;
  std::string quoted = "'";
  for (const char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void run_set_command_line(int argc, char **argv) {
  command_line.clear();
  for (int i = 0; i < argc; i++) {
    if (i) command_line += ' ';
    command_line += shell_word(argv[i]);
  }
}

const char *run_command(void) { return command_word; }

const std::string &run_command_line(void) { return command_line; }

double run_elapsed(void) { return run_clock() - start_time; }

void run_fail(const char *fmt, ...) {
  fflush(stdout);
  fprintf(stderr, "flatrank %s: ", command_word);
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputc('\n', stderr);
  exit(1);
}
