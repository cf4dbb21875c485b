/* The table of subcommands: each registers its options with the parser and
 * runs once the command line has been parsed. */
#ifndef FLATRANK_CLI_COMMANDS_H
#define FLATRANK_CLI_COMMANDS_H

#include <limits.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"
#include "split_input.h"

struct command {
  const char *word;
  void (*add)(CLI::App *root);
  int (*run)(void);
};

/* Counts of sites and singular values: whole numbers from 1 (help shows
 * them as INT). */
inline CLI::Validator at_least_one(void) { return CLI::Range(1, INT_MAX).description(""); }

/* Options that several subcommands share, each registered the same way. */
/* The alignment and --full-names, which alignment_names tells. */
void add_alignment_argument(CLI::App *sub, std::string *path);
flatrank::FastaNames alignment_names(void);
/* Every path given as the alignment, and the options that read them. */
const std::vector<std::string> &alignment_paths(void);
flatrank::ReadOptions alignment_read_options(void);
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
void add_report_command(CLI::App *root);
int run_report_command(void);

#endif
