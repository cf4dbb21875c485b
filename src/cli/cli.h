/* The subcommand front end of the program, beside the classic driver. */
#ifndef FLATRANK_CLI_H
#define FLATRANK_CLI_H

/* Whether the first argument arg chooses the front end: a subcommand word,
 * -h, --help or --version. */
int cli_handles(const char *arg);

/* Parses the command line and runs the chosen subcommand; returns the exit
 * status (a failure may also end the process with status 1). */
int cli_main(int argc, char **argv);

/* Before the classic run: when there is no argument and no infile here,
 * or the first argument is a word close to a subcommand's, arranges that
 * the classic run's own messages are followed, on standard error, by the
 * subcommands (and the one meant). */
void cli_guide_classic(int argc, char **argv);

#endif
