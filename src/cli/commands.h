/* The table of subcommands: each registers its options with the parser and
 * runs once the command line has been parsed. */
#ifndef FLATRANK_CLI_COMMANDS_H
#define FLATRANK_CLI_COMMANDS_H

#include <limits.h>

#include <CLI/CLI.hpp>

struct command {
  const char *word;
  void (*add)(CLI::App *root);
  int (*run)(void);
};

/* Counts of sites and singular values: whole numbers from 1 (help shows
 * them as INT). */
inline CLI::Validator at_least_one(void) {
  return CLI::Range(1, INT_MAX).description("");
}

void add_score_command(CLI::App *root);
int run_score_command(void);
void add_windows_command(CLI::App *root);
int run_windows_command(void);
void add_merge_command(CLI::App *root);
int run_merge_command(void);
void add_tree_command(CLI::App *root);
int run_tree_command(void);
void add_plot_command(CLI::App *root);
int run_plot_command(void);

#endif
