/* The table of subcommands: each registers its options with the parser and
 * runs once the command line has been parsed. */
#ifndef FLATRANK_CLI_COMMANDS_H
#define FLATRANK_CLI_COMMANDS_H

#include <limits.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"
#include "split_input.h"

/* A subcommand's run on the options that the parser has filled in. */
typedef std::function<int(void)> command_run;

struct command {
  const char *word;
  /* Registers the subcommand with root, its options in a record of its
   * own; returns the run on that record. */
  command_run (*add)(CLI::App *root);
};

/* Counts of sites and singular values: whole numbers from 1 (help shows
 * them as INT). */
inline CLI::Validator at_least_one(void) { return CLI::Range(1, INT_MAX).description(""); }

/* Options that several subcommands share, each registered the same way. */
/* The alignment and the options that read it, into *choice. */
void add_alignment_argument(CLI::App *sub, struct alignment_choice *choice);
/* --region CHROM[:START-END] of score and tree: the part of a genome file
 * read. */
CLI::Option *add_genome_region_option(CLI::App *sub, std::string *text);
void add_output_options(CLI::App *sub, std::string *prefix, bool *force);
/* --statistic svd|robust: what scores a quartet (or an edge's quartets),
 * as help says. */
CLI::Option *add_statistic_option(CLI::App *sub, std::string *statistic, const std::string &help);
flatrank::Statistic statistic_of(const std::string &name);
void add_rank_option(CLI::App *sub, int *rank);
/* --splits or --tree (or, with all_splits, --all-splits): exactly one;
 * returns --tree, which --nni needs. */
CLI::Option *add_split_source(CLI::App *sub, struct split_choice *choice, bool all_splits);

command_run add_score_command(CLI::App *root);
command_run add_windows_command(CLI::App *root);
command_run add_merge_command(CLI::App *root);
command_run add_tree_command(CLI::App *root);
command_run add_plot_command(CLI::App *root);
command_run add_report_command(CLI::App *root);

#endif
