/* flatrank windows: every split scored on sliding windows along the
 * alignment, one row per window and one column per split. */
#include <stdlib.h>

#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap_options.h"
#include "commands.h"
#include "data_warnings.h"
#include "edge_margins.h"
#include "outputs.h"
#include "pieces.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"
#include "threads_option.h"
#include "window_summary.h"

static struct {
  std::string alignment;
  struct split_choice choice;
  int size = 0;
  int step = 0;      /* 0: the window size */
  int min_sites = 0; /* 0: half the window size */
  int min_variable = MIN_VARIABLE_DEFAULT;
  CLI::Option *min_variable_given = nullptr; /* given: thin windows get no scores */
  int rank = 4;
  std::string prefix = "flatrank";
  bool force = false;
  std::string threads;
  std::string region; /* empty: every window */
  flatrank::BootstrapOptions boot;
} windows_opt;

void add_windows_command(CLI::App *root) {
  CLI::App *sub = root->add_subcommand(
      "windows",
      "Score splits on sliding windows; writes PREFIX.scores.tsv, PREFIX.splits.tsv and "
      "PREFIX.log.");
  add_alignment_argument(sub, &windows_opt.alignment);
  CLI::Option *tree = add_split_source(sub, &windows_opt.choice, false);
  sub->add_flag("--nni", windows_opt.choice.nni,
                "with --tree, also each edge's two nearest-neighbour interchanges")
      ->needs(tree);
  sub->add_option("--size", windows_opt.size, "sites per window")
      ->required()
      ->check(at_least_one());
  sub->add_option("--step", windows_opt.step, "sites between window starts [default: the size]")
      ->check(at_least_one());
  sub->add_option("--min-sites", windows_opt.min_sites,
                  "gap-free sites a window needs to be scored [default: half the size]")
      ->check(at_least_one());
  windows_opt.min_variable_given =
      sub->add_option("--min-variable", windows_opt.min_variable,
                      "variable sites below which a window is warned of [default: " +
                          std::to_string(MIN_VARIABLE_DEFAULT) +
                          "]; given, such windows are NA; 0: no check")
          ->check(CLI::NonNegativeNumber.description(""));
  add_rank_option(sub, &windows_opt.rank);
  add_output_options(sub, &windows_opt.prefix, &windows_opt.force);
  add_bootstrap_options(sub, &windows_opt.boot, "within each window");
  add_threads_option(sub, &windows_opt.threads);
  add_region_option(sub, &windows_opt.region);
}

enum { WINDOWS_OUT_SCORES, WINDOWS_OUT_SPLITS, WINDOWS_OUT_LOG };

static void settle_window_options(void) {
  if (windows_opt.step == 0) windows_opt.step = windows_opt.size;
  if (windows_opt.min_sites == 0)
    windows_opt.min_sites = windows_opt.size / 2 > 0 ? windows_opt.size / 2 : 1;
  if (windows_opt.min_sites > windows_opt.size)
    run_fail("--min-sites %d is larger than the window size %d", windows_opt.min_sites,
             windows_opt.size);
}

/* The windows of the run, [*begin, *end) of all: those of the region. */
static void chosen_windows(int windows, long *begin, long *end) {
  struct site_range r = {1, (long)windows * windows_opt.step};
  if (!windows_opt.region.empty()) parse_region(windows_opt.region, &r);
  region_windows(&r, windows_opt.step, windows, begin, end);
}

static struct variable_check variable_check_of_options(void) {
  const struct variable_check v = {
      windows_opt.min_variable,
      windows_opt.min_variable > 0 && windows_opt.min_variable_given->count() > 0};
  return v;
}

/* The windows begin .. begin + windows - 1 of the run, each with its row of
 * scores and outcomes and, with --bootstrap, its bootstrap and supports;
 * with --min-variable given, a window of too few variable sites has no
 * scores. */
static flatrank::WindowTable score_windows(const struct input_alignment *aln, long begin,
                                           long windows, const struct split_list *list) {
  flatrank::WindowOptions w;
  w.size = windows_opt.size;
  w.step = windows_opt.step;
  w.min_sites = windows_opt.min_sites;
  w.first_window = begin;
  w.windows = windows;
  w.bootstrap = windows_opt.boot;
  const struct variable_check check = variable_check_of_options();
  w.min_variable = check.na_below ? check.min_variable : 0;
  struct progress p;
  progress_begin(&p, windows, "windows");
  flatrank::WindowTable t =
      flatrank::windows(aln->aln, interface_split_set(list), w,
                        score_options(windows_opt.rank, threads_wanted(windows_opt.threads), &p));
  progress_end(&p);
  return t;
}

/* Every window into the summary. */
static void summarise_windows(const struct split_list *list, const std::vector<edge_splits> &edges,
                              const flatrank::WindowTable *wt, struct window_summary *s) {
  std::vector<edge_outcome> outcomes;
  for (size_t k = 0; k < wt->windows.size(); k++) {
    const flatrank::Window *const w = &wt->windows[k];
    outcomes.clear();
    for (const edge_splits &e : edges)
      if (e.alternatives > 0)
        outcomes.push_back(wt->outcome[k * (size_t)list->count + (size_t)e.tree]);
    summary_add_window(s, w->first + 1, w->sites, w->constant, outcomes);
  }
}

static void write_windows(FILE *fp, const struct split_list *list, char *const *names,
                          const flatrank::WindowTable *wt, const std::vector<edge_splits> &edges) {
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"start", "end", "sites", "constant"};
  for (const char *h : header) table_text(&t, h);
  for (int i = 0; i < list->count; i++)
    table_text(&t, split_taxa_text(&list->splits[i], names).c_str());
  if (windows_opt.boot.replicates > 0) write_window_bootstrap_header(&t, list, names);
  /* Added last, so that every older column keeps its place. */
  write_edge_header(&t, list, edges, names);
  table_end_row(&t);
  for (size_t k = 0; k < wt->windows.size(); k++) {
    const flatrank::Window &w = wt->windows[k];
    table_int(&t, w.first + 1);
    table_int(&t, w.first + windows_opt.size);
    table_int(&t, w.sites);
    table_int(&t, w.constant);
    for (int i = 0; i < list->count; i++) {
      if (w.scored)
        table_number(&t, wt->scores[k * (size_t)list->count + (size_t)i]);
      else
        table_na(&t);
    }
    const size_t row = k * (size_t)list->count;
    if (windows_opt.boot.replicates > 0) {
      struct stretch_bootstrap b;
      if (w.scored) {
        b.summary = wt->bootstrap[k].summary;
        b.support.assign(&wt->support[row], &wt->support[row] + list->count);
      }
      write_window_bootstrap_cells(&t, list, &b);
    }
    write_edge_cells(&t, edges, &wt->outcome[row]);
    table_end_row(&t);
  }
}

/* What each score column holds: its number among the score columns, the
 * taxa that head it, and its place in the tree. */
static void write_split_columns(FILE *fp, const struct split_list *list, char *const *names,
                                int taxa) {
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"column", "taxa", "size_a", "size_b", "edge", "role"};
  for (const char *h : header) table_text(&t, h);
  table_end_row(&t);
  for (int i = 0; i < list->count; i++) {
    const struct split *const sp = &list->splits[i];
    table_int(&t, i + 1);
    table_text(&t, split_taxa_text(sp, names).c_str());
    table_int(&t, sp->size);
    table_int(&t, taxa - sp->size);
    if (sp->edge > 0)
      table_int(&t, sp->edge);
    else
      table_na(&t);
    table_text(&t, split_role_name(sp->role));
    table_end_row(&t);
  }
}

static void write_windows_log(FILE *fp, const struct input_alignment *aln, int windows, int scored,
                              long scores, const flatrank::SolveCounts &counts,
                              const struct window_summary *s) {
  log_start(fp);
  log_setting(fp, "subcommand", "windows");
  log_setting(fp, "splits", split_choice_text(&windows_opt.choice).c_str());
  log_setting_int(fp, "window size", windows_opt.size);
  log_setting_int(fp, "step", windows_opt.step);
  log_setting_int(fp, "minimum gap-free sites", windows_opt.min_sites);
  log_variable_check(fp, &s->check);
  log_setting_int(fp, "rank", windows_opt.rank);
  log_setting(fp, "prefix", windows_opt.prefix.c_str());
  log_bootstrap(fp, &windows_opt.boot);
  log_setting_int(fp, "threads", threads_wanted(windows_opt.threads));
  if (!windows_opt.region.empty()) log_setting(fp, "region", windows_opt.region.c_str());
  log_alignment(fp, aln);
  log_uncovered_sites(fp, aln->aln.sites(), windows_opt.size, windows_opt.step);
  log_setting_int(fp, "windows", windows);
  log_setting_int(fp, "windows scored", scored);
  log_window_summary(fp, s);
  log_finish(fp, scores, counts);
}

int run_windows_command(void) {
  settle_window_options();
  const char *const suffixes[] = {".scores.tsv", ".splits.tsv", ".log"};
  struct output_file out[3];
  outputs_prepare(out, windows_opt.prefix, suffixes, 3, windows_opt.force);

  const struct input_alignment aln = read_input_alignment(windows_opt.alignment.c_str());
  if (windows_opt.size > aln.aln.sites())
    run_fail("%s: the window size %d is larger than the alignment's %d sites",
             windows_opt.alignment.c_str(), windows_opt.size, aln.aln.sites());
  struct split_input in;
  read_split_input(&windows_opt.choice, &aln, &in);

  long begin = 0, end = 0;
  chosen_windows((aln.aln.sites() - windows_opt.size) / windows_opt.step + 1, &begin, &end);
  const int windows = (int)(end - begin);
  flatrank::WindowTable wt = score_windows(&aln, begin, windows, &in.list);
  const std::vector<edge_splits> edges = list_edge_splits(&in.list);
  const struct variable_check check = variable_check_of_options();
  struct window_summary summary;
  begin_window_summary(&summary, &check, windows_opt.min_sites, &in.list, edges, aln.names.data());
  summarise_windows(&in.list, edges, &wt, &summary);
  int scored = 0;
  for (const flatrank::Window &w : wt.windows) scored += w.scored;

  write_windows(out[WINDOWS_OUT_SCORES].fp, &in.list, aln.names.data(), &wt, edges);
  write_split_columns(out[WINDOWS_OUT_SPLITS].fp, &in.list, aln.names.data(), aln.aln.taxa());
  write_windows_log(out[WINDOWS_OUT_LOG].fp, &aln, windows, scored, (long)scored * in.list.count,
                    wt.counts, &summary);
  outputs_commit(out, 3);
  /* Warned of once the run has succeeded: a failure stays one line. */
  warn_of_dropped_sites(&aln);
  warn(thin_windows_warning(&summary));
  free_split_input(&in);
  return 0;
}
