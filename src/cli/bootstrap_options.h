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

/* Why replicates of bytes_each bytes (what they hold, for the message)
 * are more than the memory this process may use; empty when they fit. */
std::string replicates_refused(long replicates, double bytes_each, const char *what);

/* plan.replicates is 0 without --bootstrap. */
void add_bootstrap_options(CLI::App *sub, flatrank::BootstrapOptions *plan, const char *where);
void log_bootstrap(FILE *fp, const flatrank::BootstrapOptions *plan);

/* Which splits' replicate scores a support needs: the tree splits and
 * their alternatives. */
std::vector<bool> support_splits(const struct split_list *list);

/* The bootstrap of the splits of one stretch: each split's summary, and
 * the support of each tree split that has alternatives. */
struct stretch_bootstrap {
  std::vector<flatrank::ReplicateSummary> summary;
  std::vector<double> support;
  std::vector<int> has_support;
};

/* The summaries and supports of b, the bootstrap of every split of list
 * with the replicate scores of support_splits kept. */
struct stretch_bootstrap edge_supports(const struct split_list *list, flatrank::SplitBootstrap *b);

/* The window table's bootstrap columns, after the score columns: each
 * split's interval (TAXA:boot_low, TAXA:boot_high), then each tree split's
 * support (TAXA:support); the cells of one window, NA where it is not
 * scored (b empty). */
void write_window_bootstrap_header(struct table *t, const struct split_list *list,
                                   char *const *names);
void write_window_bootstrap_cells(struct table *t, const struct split_list *list,
                                  const struct stretch_bootstrap *b);

#endif
