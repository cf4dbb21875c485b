/* flatrank windows: every split scored on sliding windows along the
 * alignment, one row per window and one column per split. */
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap_options.h"
#include "commands.h"
#include "flatrank.h"
#include "outputs.h"
#include "progress.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"

static struct {
  std::string alignment;
  struct split_choice choice;
  int size = 0;
  int step = 0;      /* 0: the window size */
  int min_sites = 0; /* 0: half the window size */
  int rank = 4;
  std::string prefix = "flatrank";
  bool force = false;
  struct bootstrap_plan boot;
} opt;

void add_windows_command(CLI::App *root) {
  CLI::App *sub = root->add_subcommand(
      "windows", "Score splits on sliding windows; writes P.scores.tsv, P.splits.tsv and P.log.");
  sub->add_option("ALIGNMENT", opt.alignment, "FASTA (plain or gzip), PHYLIP or NEXUS alignment")
      ->required();
  CLI::Option_group *source = sub->add_option_group("splits", "Which splits to score (one of)");
  source->add_option("--splits", opt.choice.splits_path,
                     "splits file: one split per line, taxa by name or number");
  CLI::Option *tree = source->add_option("--tree", opt.choice.tree_path,
                                         "Newick tree: the split of every internal edge");
  source->require_option(1);
  sub->add_flag("--nni", opt.choice.nni,
                "with --tree, also each edge's two nearest-neighbour interchanges")
      ->needs(tree);
  sub->add_option("--size", opt.size, "sites per window")->required()->check(CLI::PositiveNumber);
  sub->add_option("--step", opt.step, "sites between window starts [default: the size]")
      ->check(CLI::PositiveNumber);
  sub->add_option("--min-sites", opt.min_sites,
                  "gap-free sites a window needs to be scored [default: half the size]")
      ->check(CLI::PositiveNumber);
  sub->add_option("--rank", opt.rank, "singular values the score leaves out")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  sub->add_option("--prefix", opt.prefix, "output names begin with P")->capture_default_str();
  sub->add_flag("--force", opt.force, "overwrite existing outputs");
  add_bootstrap_options(sub, &opt.boot, "within each window");
}

enum { OUT_SCORES, OUT_SPLITS, OUT_LOG };

static void settle_window_options(void) {
  if (opt.step == 0) opt.step = opt.size;
  if (opt.min_sites == 0) opt.min_sites = opt.size / 2 > 0 ? opt.size / 2 : 1;
  if (opt.min_sites > opt.size)
    run_fail("--min-sites %d is larger than the window size %d", opt.min_sites, opt.size);
}

/* With --bootstrap, every window's interval of each split and support of
 * each tree edge, filled while the window is packed. */
struct window_bootstrap {
  int count;                      /* splits */
  std::vector<double> low, high;  /* per window, count each */
  std::vector<double> support;    /* per window, count each: tree splits only */
  std::vector<int> has_support;   /* per split */
  std::vector<double> replicates; /* the current window's, B per split */
  const struct split_list *list;
  const unsigned int *masks;
  int window;
};

static void take_window_replicates(int i, const double *scores, void *ctx) {
  struct window_bootstrap *const wb = (struct window_bootstrap *)ctx;
  const int B = opt.boot.replicates;
  struct replicate_summary s;
  summarise_replicates(scores, B, &s);
  const size_t at = (size_t)wb->window * (size_t)wb->count + (size_t)i;
  wb->low[at] = s.low;
  wb->high[at] = s.high;
  std::copy(scores, scores + B, wb->replicates.begin() + (ptrdiff_t)i * B);
}

static void bootstrap_window(const struct window_result *w, void *ctx) {
  struct window_bootstrap *const wb = (struct window_bootstrap *)ctx;
  std::vector<int> site_pattern = block_site_patterns(&opt.boot, w->first, opt.size);
  bootstrap_stretch(&opt.boot, w->first, &site_pattern, wb->masks, wb->count,
                    take_window_replicates, wb);
  std::vector<double> support;
  std::vector<int> has;
  edge_supports(wb->list, wb->replicates.data(), opt.boot.replicates, &support, &has);
  std::copy(support.begin(), support.end(),
            wb->support.begin() + (ptrdiff_t)wb->window * wb->count);
}

static void begin_window_bootstrap(int windows, const struct split_list *list,
                                   const unsigned int *masks, struct window_bootstrap *wb) {
  const size_t cells = (size_t)windows * (size_t)list->count;
  wb->count = list->count;
  wb->list = list;
  wb->masks = masks;
  wb->low.assign(cells, 0.0);
  wb->high.assign(cells, 0.0);
  wb->support.assign(cells, 0.0);
  wb->replicates.assign((size_t)list->count * (size_t)opt.boot.replicates, 0.0);
  wb->has_support.assign((size_t)list->count, 0);
  for (int i = 0; i < list->count; i++)
    wb->has_support[(size_t)i] = !split_alternatives(list, i).empty();
}

/* Each window's record and its row of scores, filled window by window. */
static void score_windows(int windows, const struct split_list *list, const unsigned int *masks,
                          std::vector<window_result> *w, std::vector<double> *scores,
                          struct window_bootstrap *wb) {
  struct progress p;
  progress_begin(&p, windows, "windows");
  for (int k = 0; k < windows; k++) {
    wb->window = k;
    score_window(k * opt.step, opt.min_sites, masks, list->count, &(*w)[k],
                 scores->data() + (size_t)k * (size_t)list->count,
                 opt.boot.replicates > 0 ? bootstrap_window : nullptr, wb);
    progress_step(&p);
  }
  progress_end(&p);
}

/* The bootstrap's header cells: each split's interval, then each tree
 * split's support, headed by the split's taxa. */
static void write_bootstrap_header(struct table *t, const struct split_list *list,
                                   char *const *names, const struct window_bootstrap *wb) {
  for (int i = 0; i < list->count; i++)
    for (const char *suffix : {":boot_low", ":boot_high"})
      table_text(t, (split_taxa_text(&list->splits[i], names) + suffix).c_str());
  for (int i = 0; i < list->count; i++)
    if (wb->has_support[(size_t)i])
      table_text(t, (split_taxa_text(&list->splits[i], names) + ":support").c_str());
}

/* Window k's cells under that header. */
static void write_bootstrap_cells(struct table *t, const struct window_result *w, size_t k,
                                  const struct window_bootstrap *wb) {
  const size_t row = k * (size_t)wb->count;
  for (int i = 0; i < wb->count; i++)
    for (const std::vector<double> *v : {&wb->low, &wb->high}) {
      if (w->scored)
        table_number(t, (*v)[row + (size_t)i]);
      else
        table_na(t);
    }
  for (int i = 0; i < wb->count; i++) {
    if (!wb->has_support[(size_t)i]) continue;
    if (w->scored)
      table_number(t, wb->support[row + (size_t)i]);
    else
      table_na(t);
  }
}

static void write_windows(FILE *fp, const struct split_list *list, char *const *names,
                          const std::vector<window_result> &w, const std::vector<double> &scores,
                          const struct window_bootstrap *wb) {
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"start", "end", "sites", "constant"};
  for (const char *h : header) table_text(&t, h);
  for (int i = 0; i < list->count; i++)
    table_text(&t, split_taxa_text(&list->splits[i], names).c_str());
  if (opt.boot.replicates > 0) write_bootstrap_header(&t, list, names, wb);
  table_end_row(&t);
  for (size_t k = 0; k < w.size(); k++) {
    table_int(&t, w[k].first + 1);
    table_int(&t, w[k].first + opt.size);
    table_int(&t, w[k].sites);
    table_int(&t, w[k].constant);
    for (int i = 0; i < list->count; i++) {
      if (w[k].scored)
        table_number(&t, scores[k * (size_t)list->count + (size_t)i]);
      else
        table_na(&t);
    }
    if (opt.boot.replicates > 0) write_bootstrap_cells(&t, &w[k], k, wb);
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

static void write_log(FILE *fp, const struct alignment *aln, const struct site_counts *c,
                      int windows, int scored, long scores) {
  log_start(fp);
  log_setting(fp, "subcommand", "windows");
  log_setting(fp, "splits", split_choice_text(&opt.choice).c_str());
  log_setting_int(fp, "window size", opt.size);
  log_setting_int(fp, "step", opt.step);
  log_setting_int(fp, "minimum gap-free sites", opt.min_sites);
  log_setting_int(fp, "rank", opt.rank);
  log_setting(fp, "prefix", opt.prefix.c_str());
  log_bootstrap(fp, &opt.boot);
  log_alignment(fp, opt.alignment.c_str(), aln, c);
  log_setting_int(fp, "windows", windows);
  log_setting_int(fp, "windows scored", scored);
  log_finish(fp, scores);
}

int run_windows_command(void) {
  settle_window_options();
  const char *const suffixes[] = {".scores.tsv", ".splits.tsv", ".log"};
  struct output_file out[3];
  outputs_prepare(out, opt.prefix, suffixes, 3, opt.force);

  struct alignment aln;
  read_input_alignment(opt.alignment.c_str(), &aln);
  if (opt.size > aln.sites)
    run_fail("%s: the window size %d is larger than the alignment's %d sites",
             opt.alignment.c_str(), opt.size, aln.sites);
  struct split_input in;
  read_split_input(&opt.choice, &aln, &in);
  load_alignment(&aln, opt.size, opt.rank);
  struct site_counts counts;
  count_sites(&counts);
  unsigned int *const masks = split_masks(&in.list);

  const int windows = (aln.sites - opt.size) / opt.step + 1;
  std::vector<window_result> w((size_t)windows);
  std::vector<double> scores((size_t)windows * (size_t)in.list.count);
  struct window_bootstrap wb;
  if (opt.boot.replicates > 0) begin_window_bootstrap(windows, &in.list, masks, &wb);
  score_windows(windows, &in.list, masks, &w, &scores, &wb);
  int scored = 0;
  for (const window_result &r : w) scored += r.scored;

  write_windows(out[OUT_SCORES].fp, &in.list, aln.names, w, scores, &wb);
  write_split_columns(out[OUT_SPLITS].fp, &in.list, aln.names, aln.taxa);
  write_log(out[OUT_LOG].fp, &aln, &counts, windows, scored, (long)scored * in.list.count);
  outputs_commit(out, 3);

  free(masks);
  free_site_counts(&counts);
  free_split_input(&in);
  free_alignment(&aln);
  free_Memory();
  return 0;
}
