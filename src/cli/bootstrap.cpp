/* The bootstrap options of score and windows, the support of tree edges
 * from their replicate scores, and the window table's cells. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "bootstrap_options.h"
#include "runlog.h"
#include "split_input.h"

void add_bootstrap_options(CLI::App *sub, flatrank::BootstrapOptions *plan, const char *where) {
  // The defaults are set before the options are added because capture_default_str takes the values
  // of that moment for the help. Parsing writes to plan later, so plan must still exist then.
  // Replicates stay 0, meaning no bootstrap, unless --bootstrap gives at least 2.
  plan->replicates = 0;
  plan->seed = 1;
  plan->block = 1;
  const std::string what = std::string("replicates that resample the gap-free sites ") + where +
                           " with replacement: each split's interval and, with --nni, each "
                           "edge's support";
  const CLI::Validator room(
      [](std::string &text) {
        return flatrank::split_replicates_refused("--bootstrap", atol(text.c_str()));
      },
      "");
  CLI::Option *b = sub->add_option("--bootstrap", plan->replicates, what)
                       ->check(CLI::Range(2, 1 << 30))
                       ->check(room);
  /* Checked here: the option's own conversion takes -1 as 2^64 - 1 and
   * makes larger numbers 2^64 - 1. */
  const CLI::Validator digits(
      [](std::string &text) {
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good seed.
        errno = 0;
        const bool whole =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        // Only the range is tested and the value is thrown away: 18446744073709551615 passes,
        // while 18446744073709551616 sets ERANGE.
        if (whole) strtoull(text.c_str(), nullptr, 10);
        return whole && errno != ERANGE
                   ? std::string()
                   : "the seed is a whole number from 0 to 2^64-1, not " + text;
      },
      "UINT64");
  // needs(b) refuses a seed, and below a block, given without --bootstrap.
  sub->add_option("--seed", plan->seed, "the seed of the replicates' draws")
      ->needs(b)
      ->check(digits)
      ->capture_default_str();
  sub->add_option("--block", plan->block,
                  "resample blocks of SITES consecutive gap-free sites; 1: single sites")
      ->needs(b)
      ->check(CLI::Range(1L, LONG_MAX).description(""))
      ->capture_default_str();
}

void log_bootstrap(FILE *fp, const flatrank::BootstrapOptions *plan) {
  if (plan->replicates == 0) return;
  log_setting_int(fp, "bootstrap replicates", plan->replicates);
  fprintf(fp, "seed: %llu\n", (unsigned long long)plan->seed);
  log_setting_int(fp, "block", plan->block);
}

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace bootstrap_local {

/* Whether split i of list is a tree split with alternatives. */
static bool has_alternatives(const struct split_list *list, int i) {
  // A tree split and its alternatives are linked by their edge number alone, so they may stand
  // anywhere in the list.
  if (list->splits[i].role != ROLE_TREE) return false;
  for (int j = 0; j < list->count; j++)
    if (list->splits[j].role == ROLE_ALTERNATIVE && list->splits[j].edge == list->splits[i].edge)
      return true;
  return false;
}

}  // namespace bootstrap_local

void write_window_bootstrap_header(struct table *t, const struct split_list *list,
                                   char *const *names) {
  // write_window_bootstrap_cells must keep this order: low and high of each split, then one
  // support column for each tree split with alternatives. One tree split with two alternatives
  // gives six interval columns and one support column.
  for (int i = 0; i < list->count; i++)
    for (const char *suffix : {":boot_low", ":boot_high"})
      table_text(t, (split_taxa_text(&list->splits[i], names) + suffix).c_str());
  for (int i = 0; i < list->count; i++)
    if (bootstrap_local::has_alternatives(list, i))
      table_text(t, (split_taxa_text(&list->splits[i], names) + ":support").c_str());
}

namespace bootstrap_local {

static void number_or_na(struct table *t, bool known, double value) {
  if (known)
    table_number(t, value);
  else
    table_na(t);
}

}  // namespace bootstrap_local

void write_window_bootstrap_cells(struct table *t, const struct split_list *list,
                                  const struct stretch_bootstrap *b) {
  // An empty summary marks a window without scores. Its row still gets all its cells, as NA, so
  // that the columns stay aligned, and the conditionals below avoid indexing the empty vector.
  const bool scored = !b->summary.empty();
  for (int i = 0; i < list->count; i++) {
    bootstrap_local::number_or_na(t, scored, scored ? b->summary[(size_t)i].low : 0.0);
    bootstrap_local::number_or_na(t, scored, scored ? b->summary[(size_t)i].high : 0.0);
  }
  // support is indexed by the split's place in the list, not by a count of the support columns.
  for (int i = 0; i < list->count; i++)
    if (bootstrap_local::has_alternatives(list, i))
      bootstrap_local::number_or_na(t, scored, scored ? b->support[(size_t)i] : 0.0);
}

void write_window_shift_header(struct table *t, const struct split_list *list, char *const *names) {
  for (int i = 0; i < list->count; i++)
    table_text(t, (split_taxa_text(&list->splits[i], names) + ":boot_shift").c_str());
}

void write_window_shift_cells(struct table *t, const struct split_list *list,
                              const struct stretch_bootstrap *b, std::vector<double> *shifts) {
  const bool scored = !b->summary.empty();
  for (int i = 0; i < list->count; i++) {
    bootstrap_local::number_or_na(t, scored, scored ? b->summary[(size_t)i].shift : 0.0);
    // Collected as printed, so that the logged median matches one taken from the table's own text,
    // as table_shifts reads it back.
    if (scored) shifts->push_back(as_printed(b->summary[(size_t)i].shift));
  }
}

double as_printed(double value) {
  char text[64];
  // The round trip through text rounds the value to the digits that SCORE_FORMAT prints.
  snprintf(text, sizeof text, SCORE_FORMAT, value);
  return strtod(text, nullptr);
}

void log_bootstrap_shift(FILE *fp, std::vector<double> shifts) {
  if (shifts.empty()) return;
  std::sort(shifts.begin(), shifts.end());
  const size_t n = shifts.size();
  // An even count takes the mean of the middle two: 0.1, 0.2, 0.4 and 0.9 give 0.3. An odd count
  // takes the middle value.
  const double median = n % 2 ? shifts[n / 2] : (shifts[n / 2 - 1] + shifts[n / 2]) / 2;
  fprintf(fp,
          "bootstrap shift: median " SCORE_FORMAT ", from " SCORE_FORMAT " to " SCORE_FORMAT
          " over %zu intervals (boot_mean - score, taken off the replicates' 2.5%% and 97.5%% "
          "quantiles so that each interval lies around its score)\n",
          median, shifts.front(), shifts.back(), n);
}

namespace bootstrap_local {

/* The cells of one line of a table, without its line end. */
static std::vector<std::string> line_cells(const std::string &line) {
  // Starting with one cell gives one cell more than there are tabs: two tabs in a row leave an
  // empty cell between them, and an empty line gives a single empty cell.
  std::vector<std::string> cells(1);
  for (const char c : line) {
    if (c == '\t')
      cells.emplace_back();
    else if (c != '\n')
      cells.back() += c;
  }
  return cells;
}

static bool is_shift_column(const std::string &name) {
  static const std::string suffix = ":boot_shift";
  // The size test keeps the subtraction from wrapping below zero and asks for at least one
  // character before the suffix.
  return name == "boot_shift" || (name.size() > suffix.size() &&
                                  name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace bootstrap_local

std::vector<double> table_shifts(const std::string &header, const std::vector<std::string> &rows) {
  const std::vector<std::string> columns = bootstrap_local::line_cells(header);
  std::vector<double> shifts;
  for (const std::string &row : rows) {
    const std::vector<std::string> cells = bootstrap_local::line_cells(row);
    // Cells belong to columns by position, and a row shorter than the header just ends early. NA
    // is skipped because strtod would read it as 0 and pull the median towards zero.
    for (size_t c = 0; c < columns.size() && c < cells.size(); c++)
      if (bootstrap_local::is_shift_column(columns[c]) && cells[c] != "NA")
        shifts.push_back(strtod(cells[c].c_str(), nullptr));
  }
  return shifts;
}
