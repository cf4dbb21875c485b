/* What score and windows share of the bootstrap: its options and log
 * lines, the bootstrap of one stretch's splits with the support of tree
 * edges, and the cells that the tables give them. */
#ifndef FLATRANK_CLI_BOOTSTRAP_OPTIONS_H
#define FLATRANK_CLI_BOOTSTRAP_OPTIONS_H

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap.h"
#include "io.h"
#include "table.h"

/* Why replicates of bytes_each bytes (what they hold, for the message)
 * are more than the memory this process may use; empty when they fit. */
std::string replicates_refused(long replicates, double bytes_each, const char *what);

/* plan.replicates is 0 without --bootstrap. */
void add_bootstrap_options(CLI::App *sub, struct bootstrap_plan *plan, const char *where);
void log_bootstrap(FILE *fp, const struct bootstrap_plan *plan);

/* The gap-free sites' patterns that blocks need (none for the site
 * bootstrap), from length sites at first of the alignment's table; taken
 * before the stretch is compressed. */
std::vector<int> block_site_patterns(const struct bootstrap_plan *plan, int first, int length);

/* The bootstrap of the splits of one stretch: each split's summary, and
 * the support of each tree split that has alternatives. */
struct stretch_bootstrap {
  std::vector<replicate_summary> summary;
  std::vector<double> support;
  std::vector<int> has_support;
};

/* Bootstraps every split of list (masks) on the current stretch, packed,
 * whose first site is first. */
void bootstrap_splits(const struct bootstrap_plan *plan, int first, std::vector<int> *site_pattern,
                      const struct split_list *list, const unsigned int *masks,
                      struct stretch_bootstrap *out);
/* The same for splits begin to end - 1 of list only, shared among threads
 * workers, with a progress line; the same numbers for any threads. */
void bootstrap_splits_threaded(const struct bootstrap_plan *plan, int first,
                               std::vector<int> *site_pattern, const struct split_list *list,
                               long begin, long end, const unsigned int *masks, int threads,
                               struct stretch_bootstrap *out);

/* Every window's bootstrap for windows: bootstrap_window is score_window's
 * call while a window is packed, with this record as its context; windows
 * scored side by side write only their own slots. */
struct window_bootstraps {
  const struct bootstrap_plan *plan;
  int size; /* sites per window */
  int first, step; /* window k starts at site first + k * step */
  const struct split_list *list;
  const unsigned int *masks;
  std::vector<stretch_bootstrap> window; /* empty where a window is not scored */
};
void begin_window_bootstraps(const struct bootstrap_plan *plan, int size, int first, int step,
                             int windows, const struct split_list *list,
                             const unsigned int *masks, struct window_bootstraps *wb);
void bootstrap_window(const struct window_result *w, void *ctx);

/* The window table's bootstrap columns, after the score columns: each
 * split's interval (TAXA:boot_low, TAXA:boot_high), then each tree split's
 * support (TAXA:support); the cells of window k, NA where it is not
 * scored. */
void write_window_bootstrap_header(struct table *t, const struct split_list *list,
                                   char *const *names);
void write_window_bootstrap_cells(struct table *t, const struct window_bootstraps *wb, size_t k);

#endif
