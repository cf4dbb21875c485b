/* The subcommand front end of the program, beside the classic driver. */
#ifndef FLATRANK_CLI_H
#define FLATRANK_CLI_H

/* Whether the first argument arg chooses the front end: a subcommand word,
 * -h, --help or --version. */
int cli_handles(const char *arg);

/* Parses the command line and runs the chosen subcommand; returns the exit
 * status (a failure may also end the process with status 1). */
int cli_main(int argc, char **argv);

#endif
