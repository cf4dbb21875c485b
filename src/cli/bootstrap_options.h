/* What score and windows share of the bootstrap: its options and log
 * lines, the support of tree edges from the replicate scores, and the
 * cells that the tables give them. */
#ifndef FLATRANK_CLI_BOOTSTRAP_OPTIONS_H
#define FLATRANK_CLI_BOOTSTRAP_OPTIONS_H

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"
#include "table.h"

/* plan.replicates is 0 without --bootstrap. */
void add_bootstrap_options(CLI::App *sub, flatrank::BootstrapOptions *plan, const char *where);
void log_bootstrap(FILE *fp, const flatrank::BootstrapOptions *plan);

/* The bootstrap of the splits of one stretch: each split's summary, and
 * the support of each tree split that has alternatives (NaN for the
 * others). */
struct stretch_bootstrap {
  std::vector<flatrank::ReplicateSummary> summary;
  std::vector<double> support;
};

/* The window table's bootstrap columns, after the score columns: each
 * split's interval (TAXA:boot_low, TAXA:boot_high), then each tree split's
 * support (TAXA:support); the cells of one window, NA where it is not
 * scored (b empty). */
void write_window_bootstrap_header(struct table *t, const struct split_list *list,
                                   char *const *names);
void write_window_bootstrap_cells(struct table *t, const struct split_list *list,
                                  const struct stretch_bootstrap *b);
/* The window table's last columns with --bootstrap: each split's shift
 * (TAXA:boot_shift); the cells of one window, NA where it is not scored.
 * The cells' values as printed are added to shifts, for the log. */
void write_window_shift_header(struct table *t, const struct split_list *list, char *const *names);
void write_window_shift_cells(struct table *t, const struct split_list *list,
                              const struct stretch_bootstrap *b, std::vector<double> *shifts);

/* value as a table prints it and reads back. */
double as_printed(double value);
/* The log's line of the replicates' shift (boot_mean - score) over the
 * intervals of shifts (as printed): its median and range. */
void log_bootstrap_shift(FILE *fp, std::vector<double> shifts);
/* The shifts of a table's boot_shift and TAXA:boot_shift cells (NA left
 * out), header and rows as its lines. */
std::vector<double> table_shifts(const std::string &header, const std::vector<std::string> &rows);

#endif
