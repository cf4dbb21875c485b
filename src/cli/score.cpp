/* flatrank score: every split scored on the whole alignment, with the
 * margins of a tree's edges over their nearest-neighbour interchanges. */
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap_options.h"
#include "commands.h"
#include "flatBinary.h"
#include "flatrank.h"
#include "outputs.h"
#include "pieces.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"
#include "threaded_scoring.h"
#include "threads_option.h"

static struct {
  std::string alignment;
  struct split_choice choice;
  int rank = 4;
  std::string prefix = "flatrank";
  bool force = false;
  std::string threads;
  std::string part; /* empty: every split */
  struct bootstrap_plan boot;
  std::string loci; /* empty: no locus bootstrap */
} opt;

/* --loci: a partition file whose loci the replicates draw whole. */
static void add_loci_option(CLI::App *sub) {
  sub->add_option("--loci", opt.loci,
                  "partition file of locus ranges (NAME = FIRST-LAST, ...): the replicates draw "
                  "whole loci")
      ->needs(sub->get_option("--bootstrap"))
      ->excludes(sub->get_option("--block"));
}

/* The loci of --loci for the plan, their gap-free sites' loci in
 * site_locus; before the alignment is compressed. */
static void read_score_loci(const struct alignment *aln, struct locus_list *loci,
                            std::vector<int> *site_locus) {
  *loci = locus_list();
  if (opt.loci.empty()) return;
  struct io_error err;
  if (!read_loci_file(opt.loci.c_str(), aln->sites, loci, &err)) run_fail("%s", err.text);
  *site_locus = gap_free_site_loci(loci);
  opt.boot.loci = loci->count;
  opt.boot.site_locus = site_locus->data();
}

void add_score_command(CLI::App *root) {
  CLI::App *sub = root->add_subcommand(
      "score",
      "Score splits on the whole alignment; writes P.scores.tsv, P.log and, with "
      "--tree, P.scored.nwk.");
  add_alignment_argument(sub, &opt.alignment);
  CLI::Option *tree = add_split_source(sub, &opt.choice, true);
  CLI::Option *nni =
      sub->add_flag("--nni", opt.choice.nni,
                    "with --tree, also each edge's two nearest-neighbour interchanges and the "
                    "edge's margin")
          ->needs(tree);
  add_rank_option(sub, &opt.rank);
  add_output_options(sub, &opt.prefix, &opt.force);
  add_bootstrap_options(sub, &opt.boot, "of the alignment");
  add_loci_option(sub);
  add_threads_option(sub, &opt.threads);
  /* A margin needs the scores of its edge's alternatives, which another
   * part may hold. */
  add_part_option(sub, &opt.part)->excludes(nni);
}

/* The splits of the run, [*begin, *end) of all: those of the part. */
static void chosen_splits(long count, long *begin, long *end) {
  struct part_choice p = {1, 1};
  if (!opt.part.empty()) parse_part(opt.part, &p);
  part_splits(&p, count, begin, end);
}

enum { OUT_SCORES, OUT_LOG, OUT_TREE };

/* One split's result, filled by its scoring and written afterwards. */
struct split_result {
  double score;
  double margin; /* tree splits with alternatives only */
  int has_margin;
};

static void score_all(long begin, long end, const unsigned int *masks,
                      std::vector<split_result> *results) {
  std::vector<double> scores((size_t)(end - begin));
  score_splits_threaded(masks + (size_t)begin * (size_t)nints, (int)(end - begin),
                        threads_wanted(opt.threads), scores.data());
  for (long i = begin; i < end; i++) (*results)[i].score = scores[i - begin];
}

/* Margin of each tree split: its best (lowest-scoring) alternative's score
 * minus its own, positive when the tree's split is the better. */
static void set_margins(const struct split_list *list, std::vector<split_result> *results) {
  for (int i = 0; i < list->count; i++) {
    struct split_result *const r = &(*results)[i];
    r->has_margin = 0;
    if (list->splits[i].role != ROLE_TREE) continue;
    for (int j = 0; j < list->count; j++) {
      const struct split *const alt = &list->splits[j];
      if (alt->role != ROLE_ALTERNATIVE || alt->edge != list->splits[i].edge) continue;
      const double m = (*results)[j].score - r->score;
      if (!r->has_margin || m < r->margin) r->margin = m;
      r->has_margin = 1;
    }
  }
}

static void write_scores(FILE *fp, const struct split_list *list, long begin, long end,
                         char *const *names, int taxa, int sites,
                         const std::vector<split_result> &results,
                         const struct stretch_bootstrap *boot) {
  const bool tree = !opt.choice.tree_path.empty();
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"split", "taxa", "size_a", "size_b", "sites", "rank", "score"};
  for (const char *h : header) table_text(&t, h);
  if (tree) {
    table_text(&t, "edge");
    table_text(&t, "role");
  }
  if (opt.choice.nni) table_text(&t, "margin");
  const bool resampled = opt.boot.replicates > 0;
  if (resampled)
    for (const char *h : {"boot_mean", "boot_sd", "boot_low", "boot_high"}) table_text(&t, h);
  if (resampled && opt.choice.nni) table_text(&t, "support");
  table_end_row(&t);
  for (long i = begin; i < end; i++) {
    const struct split *const sp = &list->splits[i];
    table_int(&t, i + 1);
    table_text(&t, split_taxa_text(sp, names).c_str());
    table_int(&t, sp->size);
    table_int(&t, taxa - sp->size);
    table_int(&t, sites);
    table_int(&t, opt.rank);
    table_number(&t, results[i].score);
    if (tree) {
      table_int(&t, sp->edge);
      table_text(&t, split_role_name(sp->role));
    }
    if (opt.choice.nni) {
      if (results[i].has_margin)
        table_number(&t, results[i].margin);
      else
        table_na(&t);
    }
    if (resampled) {
      const struct replicate_summary *const b = &boot->summary[(size_t)i];
      for (const double v : {b->mean, b->sd, b->low, b->high}) table_number(&t, v);
    }
    if (resampled && opt.choice.nni) {
      if (boot->has_support[(size_t)i])
        table_number(&t, boot->support[(size_t)i]);
      else
        table_na(&t);
    }
    table_end_row(&t);
  }
}

static std::string number_text(double value) {
  char text[64];
  snprintf(text, sizeof text, SCORE_FORMAT, value);
  return text;
}

/* The tree with each internal edge labelled by its split's score, or
 * score/margin with --nni, and score/margin/support with --bootstrap. */
static void write_scored_tree(FILE *fp, const struct split_input *in, char *const *names,
                              const std::vector<split_result> &results,
                              const struct stretch_bootstrap *boot) {
  int edges = 0;
  for (int i = 0; i < in->tree.nodes; i++)
    if (in->tree.node[i].edge > edges) edges = in->tree.node[i].edge;
  std::vector<std::string> label(edges + 1);
  for (int i = 0; i < in->list.count; i++) {
    const struct split *const sp = &in->list.splits[i];
    if (sp->role != ROLE_TREE || sp->edge < 1 || sp->edge > edges) continue;
    label[sp->edge] = number_text(results[i].score);
    if (results[i].has_margin) label[sp->edge] += "/" + number_text(results[i].margin);
    if (!boot->has_support.empty() && boot->has_support[(size_t)i])
      label[sp->edge] += "/" + number_text(boot->support[(size_t)i]);
  }
  std::vector<char *> labels(edges + 1, nullptr);
  for (int e = 1; e <= edges; e++)
    if (!label[e].empty()) labels[e] = &label[e][0];
  char *const text = tree_newick(&in->tree, names, labels.data());
  if (!text) run_fail("can't allocate memory for the scored tree");
  fprintf(fp, "%s\n", text);
  free(text);
}

static void write_log(FILE *fp, const struct alignment *aln, const struct site_counts *c,
                      long splits, long scores) {
  log_start(fp);
  log_setting(fp, "subcommand", "score");
  log_setting(fp, "splits", split_choice_text(&opt.choice).c_str());
  log_setting_int(fp, "rank", opt.rank);
  log_setting(fp, "prefix", opt.prefix.c_str());
  log_setting_int(fp, "threads", threads_wanted(opt.threads));
  if (!opt.part.empty()) {
    log_setting(fp, "part", opt.part.c_str());
    log_setting_int(fp, "splits of the whole run", splits);
  }
  log_bootstrap(fp, &opt.boot);
  if (!opt.loci.empty()) {
    log_setting(fp, "loci", opt.loci.c_str());
    log_setting_int(fp, "loci read", opt.boot.loci);
  }
  log_alignment(fp, opt.alignment.c_str(), aln, c);
  log_finish(fp, scores);
}

int run_score_command(void) {
  /* The scored tree needs every edge's score: a part has only some. */
  const bool tree = !opt.choice.tree_path.empty() && opt.part.empty();
  const char *const suffixes[] = {".scores.tsv", ".log", ".scored.nwk"};
  struct output_file out[3];
  const int outputs = tree ? 3 : 2;
  outputs_prepare(out, opt.prefix, suffixes, outputs, opt.force);

  struct alignment aln;
  read_input_alignment(opt.alignment.c_str(), &aln);
  struct split_input in;
  read_split_input(&opt.choice, &aln, &in);
  load_alignment(&aln, aln.sites, opt.rank);
  struct site_counts counts;
  count_sites(&counts);
  unsigned int *const masks = split_masks(&in.list);
  struct locus_list loci;
  std::vector<int> site_locus;
  read_score_loci(&aln, &loci, &site_locus);

  std::vector<int> site_pattern = block_site_patterns(&opt.boot, 0, aln.sites);
  prepare_whole_alignment(opt.alignment.c_str());
  long begin = 0, end = 0;
  chosen_splits(in.list.count, &begin, &end);
  std::vector<split_result> results(in.list.count);
  score_all(begin, end, masks, &results);
  struct stretch_bootstrap boot;
  if (opt.boot.replicates > 0)
    bootstrap_splits_threaded(&opt.boot, 0, &site_pattern, &in.list, begin, end, masks,
                              threads_wanted(opt.threads), &boot);
  free_Memory_bin();
  set_margins(&in.list, &results);

  write_scores(out[OUT_SCORES].fp, &in.list, begin, end, aln.names, aln.taxa, counts.gap_free,
               results, &boot);
  if (tree) write_scored_tree(out[OUT_TREE].fp, &in, aln.names, results, &boot);
  write_log(out[OUT_LOG].fp, &aln, &counts, in.list.count, end - begin);
  outputs_commit(out, outputs);

  free(masks);
  free_locus_list(&loci);
  free_site_counts(&counts);
  free_split_input(&in);
  free_alignment(&aln);
  free_Memory();
  return 0;
}
