/* The windows' log lines: uncovered sites, thin windows, edge tallies. */
#include "window_summary.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "runlog.h"

// Gathers and writes the log lines about windows, either while windows are scored or again from a
// finished table. A summary is begun, given each window in turn and then logged. The table route
// reads the header for its columns, then turns each row into the same call that adds a window, so
// both routes share one way of counting. Lines written by an earlier summary can be recognised by
// their key and value.
void log_variable_check(FILE *fp, const struct variable_check *v) {
  const char *what = v->min_variable == 0 ? "not checked"
                     : v->na_below        ? "windows with fewer have no scores"
                                          : "windows with fewer are only warned of";
  fprintf(fp, "minimum variable sites: %d (%s)\n", v->min_variable, what);
}

void log_uncovered_sites(FILE *fp, long sites, long size, long step) {
  // Needs a step above 0 and at least size sites. With 1050 sites, size 100 and step 200 there are
  // 5 windows, the last ending at site 900; four gaps of 100 and 150 sites at the end make 550
  // uncovered.
  const long windows = (sites - size) / step + 1;
  const long last = (windows - 1) * step + size; /* the last site of the last window */
  const long gap = step > size ? step - size : 0;
  const long uncovered = gap * (windows - 1) + (sites - last);
  fprintf(fp, "sites in no window: %ld", uncovered);
  if (uncovered == 0) {
    fputc('\n', fp);
    return;
  }
  fputs(" (", fp);
  if (gap > 0)
    fprintf(fp, "the %ld site%s between the end of each window and the start of the next%s", gap,
            gap == 1 ? "" : "s", sites > last ? ", and " : "");
  if (sites > last) {
    // A single site left over is named alone, not as a range from itself to itself.
    if (sites == last + 1)
      fprintf(fp, "site %ld", sites);
    else
      fprintf(fp, "sites %ld-%ld", last + 1, sites);
    fputs(" after the last window", fp);
  }
  fputs(")\n", fp);
}

// Copies the check and empties the edges, so the edge tallies must be put in after this call, as
// begin_table_summary does.
void begin_window_summary(struct window_summary *s, const struct variable_check *check,
                          long min_sites) {
  s->check = *check;
  s->thin = flatrank::ThinWindows();
  s->thin.min_variable = check->min_variable;
  s->thin.na_below = check->na_below != 0;
  s->thin.min_sites = min_sites;
  s->edges.clear();
}

/* A tally of no window of edge, whose tree split heads its column as taxa. */
static edge_tally empty_tally(int edge, const std::string &taxa) {
  edge_tally t;
  t.edge = edge;
  t.taxa = taxa;
  return t;
}

void summary_add_window(struct window_summary *s, const char *chrom, long start, long sites,
                        long constant, const std::vector<edge_outcome> &outcomes) {
  flatrank::count_thin_window(&s->thin, chrom, start, sites, constant);
  // Tallies and outcomes are paired by position, so both must list the edges in the same order;
  // what one has beyond the other's length is ignored.
  for (size_t i = 0; i < s->edges.size() && i < outcomes.size(); i++)
    flatrank::tally_outcome(&s->edges[i], outcomes[i]);
}

static const char THIN_COUNT_KEY[] = "windows with fewer variable sites than the minimum";
static const char WARNING_KEY[] = "warning";
/* How the thin windows' warning goes on after its count. */
static const char THIN_PHRASE[] = " windows with fewer than ";

std::string thin_windows_warning(const struct window_summary *s) {
  return flatrank::thin_windows_warning(s->thin, "--min-variable");
}

void log_window_summary(FILE *fp, const struct window_summary *s) {
  // Without a minimum there is no count to report, and the line is left out.
  if (s->check.min_variable > 0) log_setting_int(fp, THIN_COUNT_KEY, s->thin.thin);
  const std::string warning = thin_windows_warning(s);
  if (!warning.empty()) log_setting(fp, WARNING_KEY, warning.c_str());
  log_edge_tallies(fp, s->edges);
}

bool is_window_summary_line(const std::string &key, const std::string &value) {
  if (key == THIN_COUNT_KEY || is_edge_tally_line(key)) return true;
  if (key != WARNING_KEY) return false;
  const size_t of = value.find(" of ");
  // Tells the thin windows' warning from other warnings: only digits may stand before the first "
  // of ", and the phrase must follow it, as in 12 of 340 windows with fewer than. The phrase has
  // to match the wording of flatrank::thin_windows_warning.
  return of != std::string::npos && value.find(THIN_PHRASE, of) != std::string::npos &&
         value.find_first_not_of("0123456789") == of;
}

/* ---- from a joined table ------------------------------------------------ */

std::vector<std::string> table_cells(const std::string &line) {
  std::vector<std::string> cells;
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) end--;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    if (tab == std::string::npos || tab >= end) {
      // The last cell ends before the line break. Empty cells are kept, so a trailing tab gives an
      // empty last cell and an empty line gives one empty cell.
      cells.push_back(line.substr(from, end - from));
      return cells;
    }
    cells.push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
}

static bool whole_number(const std::string &text, long *value) {
  char *end = nullptr;
  *value = strtol(text.c_str(), &end, 10);
  // Empty text needs its own test, because strtol stops at its end at once and would pass it as 0.
  return !text.empty() && *end == '\0';
}

static bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  // The text must be longer than the suffix, so a column headed just :margin, with no taxa, does
  // not match.
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

/* The edge of each tree split of a splits table, by its taxa. */
static std::map<std::string, int> tree_edges(const std::string &splits_table) {
  std::map<std::string, int> edge_of;
  // Starts at the first line break, which skips the header.
  size_t from = splits_table.find('\n');
  while (from != std::string::npos && from + 1 < splits_table.size()) {
    const size_t end = splits_table.find('\n', from + 1);
    const std::vector<std::string> cells =
        table_cells(splits_table.substr(from + 1, end - from - 1));
    long edge = 0;
    if (cells.size() >= 6 && cells[5] == "tree" && whole_number(cells[4], &edge))
      edge_of[cells[1]] = (int)edge;
    from = end;
  }
  return edge_of;
}

/* One cell pair of an edge: its margin and its winner. */
static bool outcome_of_cells(const std::string &margin, const std::string &winner,
                             edge_outcome *o) {
  o->winner = edge_winner_of_name(winner.c_str());
  o->margin = 0.0;
  o->quartets = WINNER_NA;
  // An outcome without a winner is accepted only when both cells read NA; otherwise the row counts
  // as malformed.
  if (o->winner == WINNER_NA) return winner == "NA" && margin == "NA";
  char *end = nullptr;
  o->margin = strtod(margin.c_str(), &end);
  return !margin.empty() && *end == '\0';
}

void begin_table_summary(struct table_summary *t, const std::string &header,
                         const std::string &splits_table, const std::string &min_sites,
                         const std::string &min_variable) {
  const std::vector<std::string> head = table_cells(header);
  /* Whether thin windows lost their scores does not change the count. */
  const struct variable_check check = {atoi(min_variable.c_str()), 0};
  begin_window_summary(&t->s, &check, atol(min_sites.c_str()));
  // Each row must have as many cells as the header, which makes the column numbers stored below
  // valid for it.
  t->cells = head.size();
  t->margin_column.clear();
  t->quartet_column.clear();
  t->chrom_last = !head.empty() && head.back() == "chrom";
  const std::map<std::string, int> edge_of = tree_edges(splits_table);
  for (size_t c = 0; c + 1 < head.size(); c++) {
    if (!ends_with(head[c], ":margin")) continue;
    const std::string taxa = head[c].substr(0, head[c].size() - strlen(":margin"));
    if (head[c + 1] != taxa + ":winner") continue;
    const auto e = edge_of.find(taxa);
    // An edge missing from the splits table is still tallied, under the number 0.
    t->s.edges.push_back(empty_tally(e == edge_of.end() ? 0 : e->second, taxa));
    t->margin_column.push_back(c);
    const auto q = std::find(head.begin(), head.end(), taxa + QUARTET_WINNER_SUFFIX);
    // 0 stands for no quartet column. It cannot be a real one, since a row's first cell must be
    // the window's start.
    t->quartet_column.push_back(q == head.end() ? 0 : (size_t)(q - head.begin()));
  }
}

// Returns 0 for a malformed row and leaves the tallies untouched, because every check comes before
// the window is added.
int summarise_table_row(struct table_summary *t, const std::string &row) {
  const std::vector<std::string> cells = table_cells(row);
  long start = 0, sites = 0, constant = 0;
  if (cells.size() != t->cells || cells.size() < 4 || !whole_number(cells[0], &start) ||
      !whole_number(cells[2], &sites) || !whole_number(cells[3], &constant))
    return 0;
  std::vector<edge_outcome> outcomes(t->margin_column.size());
  for (size_t k = 0; k < t->margin_column.size(); k++)
    if (!outcome_of_cells(cells[t->margin_column[k]], cells[t->margin_column[k] + 1], &outcomes[k]))
      return 0;
  for (size_t k = 0; k < t->quartet_column.size(); k++)
    if (t->quartet_column[k] > 0)
      outcomes[k].quartets = edge_winner_of_name(cells[t->quartet_column[k]].c_str());
  summary_add_window(&t->s, t->chrom_last ? cells.back().c_str() : nullptr, start, sites,
                     constant, outcomes);
  return 1;
}
