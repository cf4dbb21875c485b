/* What every subcommand run shares: its name in messages, the command line
 * for the log, the clock, and the end of a run that failed. */
#ifndef FLATRANK_CLI_RUN_H
#define FLATRANK_CLI_RUN_H

#include <string>

void run_set_command(const char *word);
void run_set_command_line(int argc, char **argv);

/* "score", "windows", ... */
const char *run_command(void);
/* The command line as typed, each argument quoted where the shell needs it. */
const std::string &run_command_line(void);
/* Seconds since the run began. */
double run_elapsed(void);
/* Seconds on a monotonic clock. */
double run_clock(void);

/* Writes "flatrank <command>: <message>" to standard error and ends the
 * process with status 1 (unfinished outputs are removed at exit). */
[[noreturn]] __attribute__((format(printf, 1, 2))) void run_fail(const char *fmt, ...);

#endif
