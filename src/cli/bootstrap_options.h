/* What score and windows share of the bootstrap: its options, its log
 * lines, the replicate scores of a stretch and the support of tree edges. */
#ifndef FLATRANK_CLI_BOOTSTRAP_OPTIONS_H
#define FLATRANK_CLI_BOOTSTRAP_OPTIONS_H

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <vector>

#include "bootstrap.h"
#include "io.h"

/* plan.replicates is 0 without --bootstrap. */
void add_bootstrap_options(CLI::App *sub, struct bootstrap_plan *plan, const char *where);
void log_bootstrap(FILE *fp, const struct bootstrap_plan *plan);

/* The gap-free sites' patterns that blocks need (none for the site
 * bootstrap), from length sites at first of the alignment's table; taken
 * before the stretch is compressed. */
std::vector<int> block_site_patterns(const struct bootstrap_plan *plan, int first, int length);

/* The replicate scores of each of the count splits of masks on the
 * current stretch (packed, first site first), handed to done(i, its B
 * scores, ctx) split by split. */
void bootstrap_stretch(const struct bootstrap_plan *plan, int first, std::vector<int> *site_pattern,
                       const unsigned int *masks, int count,
                       void (*done)(int i, const double *scores, void *ctx), void *ctx);

/* Whether the replicate scores of split sp are needed for a support. */
int needs_replicates(const struct split *sp);

/* The alternatives of split i of list when it is a tree split: the
 * numbers of the splits of its edge's interchanges (none otherwise). */
std::vector<int> split_alternatives(const struct split_list *list, int i);

/* Per split of list: support[i] of a tree split that has alternatives
 * (has[i] = 1), from the replicate scores, B per split at
 * replicates[i * B] (only those that needs_replicates are read). */
void edge_supports(const struct split_list *list, const double *replicates, int B,
                   std::vector<double> *support, std::vector<int> *has);

#endif
