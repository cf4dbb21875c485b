/* What a windows run's log says of its windows beyond their count: the
 * sites that no window covers, the windows with few variable sites, and
 * each tree edge's wins and losses; from the run's own results or, for
 * merge, from the joined table. */
#ifndef FLATRANK_CLI_WINDOW_SUMMARY_H
#define FLATRANK_CLI_WINDOW_SUMMARY_H

#include <stdio.h>

#include <string>
#include <vector>

#include "edge_margins.h"

/* The default of --min-variable. */
enum { MIN_VARIABLE_DEFAULT = flatrank::THIN_WINDOW_VARIABLE_SITES };

/* The check of variable sites: below min_variable (0: no check) a window
 * is warned of, and with na_below also left without scores. */
struct variable_check {
  int min_variable;
  int na_below;
};

void log_variable_check(FILE *fp, const struct variable_check *v);

/* The cells of one row of a tab-separated table, without its line end. */
std::vector<std::string> table_cells(const std::string &line);

/* "sites in no window" of the whole run of windows of size sites every
 * step sites along an alignment of sites sites. */
void log_uncovered_sites(FILE *fp, long sites, long size, long step);

/* The windows seen so far: those with few variable sites, and each edge's
 * tally. */
struct window_summary {
  struct variable_check check;
  flatrank::ThinWindows thin;
  std::vector<edge_tally> edges;
};

/* Starts a summary of no window yet, and of no edge. */
void begin_window_summary(struct window_summary *s, const struct variable_check *check,
                          long min_sites);

/* One window, start 1-based (a position on chrom when chrom is not null, else
 * a site), with each edge's outcome (one per tally). */
void summary_add_window(struct window_summary *s, const char *chrom, long start, long sites,
                        long constant, const std::vector<edge_outcome> &outcomes);

/* The warning on the windows with few variable sites, or "" when none. */
std::string thin_windows_warning(const struct window_summary *s);

/* The summary's log lines: the count of thin windows, its warning, then
 * one line per edge. */
void log_window_summary(FILE *fp, const struct window_summary *s);

/* Whether a log line is one of those, which a piece of a run holds for its
 * own windows only. */
bool is_window_summary_line(const std::string &key, const std::string &value);

/* The summary of a joined window table, row by row: begun with its
 * header, its splits table and the run's settings as its log gives them,
 * then given each row (with or without its line end). */
struct table_summary {
  struct window_summary s;
  size_t cells;                      /* of the header */
  std::vector<size_t> margin_column; /* each followed by its winner column */
  std::vector<size_t> quartet_column; /* each edge's TAXA:robust_winner; 0 for none */
  bool chrom_last;                    /* the last column names each window's chromosome */
};

void begin_table_summary(struct table_summary *t, const std::string &header,
                         const std::string &splits_table, const std::string &min_sites,
                         const std::string &min_variable);
/* 0 when the row is not a window of the table. */
int summarise_table_row(struct table_summary *t, const std::string &row);

#endif
