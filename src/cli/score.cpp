/* flatrank score: every split scored on the whole alignment, with the
 * margins of a tree's edges over their nearest-neighbour interchanges. */
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap_options.h"
#include "commands.h"
#include "data_warnings.h"
#include "edge_margins.h"
#include "outgroup.h"
#include "outputs.h"
#include "pieces.h"
#include "quartet_verdict.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"
#include "threads_option.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace score_command {

struct options {
  struct alignment_choice alignment;
  std::string region; /* empty: the whole genome file */
  struct split_choice choice;
  int rank = 4;
  std::string statistic = "svd";
  std::string prefix = "flatrank";
  bool force = false;
  std::string threads;
  std::string part; /* empty: every split */
  flatrank::BootstrapOptions boot;
  std::string outgroup; /* empty: the tree rooted as it is written */
  std::string loci;     /* a partition file; empty: the alignment's files, if loci */
  CLI::Option *block = nullptr;
  struct run_loci units;
  std::string labels; /* empty: the support, else the margin, else the score */
};

/* --labels: what labels each edge of the scored tree. */
static void add_labels_option(CLI::App *sub, CLI::Option *tree, struct options *opt) {
  sub->add_option("--labels", opt->labels,
                  "the scored tree's edge labels: support (with --nni --bootstrap), margin "
                  "(with --nni) or all (score/margin/support); by default the support, else the "
                  "margin, else the score")
      ->check(CLI::IsMember({"support", "margin", "all"}))
      ->needs(tree);
}

/* The labels asked for, refused where the run has no such numbers. */
static void check_labels(const struct options *opt) {
  const bool supports = opt->choice.nni && opt->boot.replicates > 0;
  if (opt->labels == "support" && !supports)
    run_fail("--labels support needs the supports of --nni --bootstrap");
  if (opt->labels == "margin" && !opt->choice.nni)
    run_fail("--labels margin needs the margins of --nni");
}

/* --loci: a partition file whose loci the replicates draw whole. */
static void add_loci_option(CLI::App *sub, struct options *opt) {
  opt->block = sub->get_option("--block");
  sub->add_option("--loci", opt->loci,
                  "partition file of locus ranges (NAME = FIRST-LAST, ...): the replicates draw "
                  "whole loci (an alignment read from one file per locus draws its files' loci "
                  "without it)")
      ->type_name("FILE")
      ->needs(sub->get_option("--bootstrap"))
      ->excludes(opt->block);
}

/* The loci that the replicates draw whole: --loci's, else the alignment's
 * files' unless --block asks for blocks. */
static void read_score_loci(const struct input_alignment *aln, struct options *opt) {
  if (opt->boot.replicates == 0) return;
  opt->units = loci_of_run(aln, opt->loci, opt->block->count() == 0);
  opt->boot.site_locus = opt->units.site_locus;
}

static int run_score_command(struct options *opt);

}  // namespace score_command

command_run add_score_command(CLI::App *root) {
  const auto opt = std::make_shared<score_command::options>();
  CLI::App *sub = root->add_subcommand(
      "score",
      "Score splits on the whole alignment; writes PREFIX.scores.tsv, PREFIX.log and, with "
      "--tree, PREFIX.scored.nwk.");
  add_alignment_argument(sub, &opt->alignment);
  add_genome_region_option(sub, &opt->region);
  CLI::Option *tree = add_split_source(sub, &opt->choice, true);
  CLI::Option *nni =
      sub->add_flag("--nni", opt->choice.nni,
                    "with --tree, also each edge's two nearest-neighbour interchanges and the "
                    "edge's margin")
          ->needs(tree);
  add_rank_option(sub, &opt->rank);
  add_statistic_option(sub, &opt->statistic, EDGE_STATISTIC_HELP)->needs(nni);
  add_output_options(sub, &opt->prefix, &opt->force);
  add_bootstrap_options(sub, &opt->boot, "of the alignment");
  score_command::add_loci_option(sub, opt.get());
  add_threads_option(sub, &opt->threads);
  /* A margin needs the scores of its edge's alternatives, which another
   * part may hold. */
  add_part_option(sub, &opt->part)->excludes(nni);
  add_outgroup_option(sub, &opt->outgroup)->needs(tree);
  score_command::add_labels_option(sub, tree, opt.get());
  return [opt]() { return score_command::run_score_command(opt.get()); };
}

namespace score_command {

/* The splits of the run, [*begin, *end) of all: those of the part. */
static void chosen_splits(const struct options *opt, long count, long *begin, long *end) {
  struct part_choice p = {1, 1};
  if (!opt->part.empty()) parse_part(opt->part, &p);
  part_splits(&p, count, begin, end);
}

// Indexes into the output array of run_score_command, in the order of its suffixes. The tree stays
// last because a run without it simply uses the first two entries.
enum { SCORE_OUT_SCORES, SCORE_OUT_LOG, SCORE_OUT_TREE };

static std::string single_locus_text(const struct options *opt) {
  return flatrank::single_locus_warning("--loci", opt->boot.replicates, opt->units.count,
                                        flatrank::Replicated::splits);
}

static bool score_robust(const struct options *opt) { return opt->statistic == "robust"; }

/* --statistic robust: the quartets around each tree split with
 * alternatives, per split of the list. */
struct split_quartets {
  std::vector<char> has;
  std::vector<flatrank::EdgeQuartets> q;
};

/* The splits begin .. end - 1 of the run scored, with their margins and,
 * with --bootstrap, their replicates (on a progress line of their own). */
static flatrank::SplitScores score_part(const struct options *opt, const flatrank::Stretch &whole,
                                        const struct split_list *list, long begin, long end) {
  const struct split_list part = {(int)(end - begin), list->splits + begin};
  const long count = end - begin;
  struct progress p;
  progress_begin(&p, count, "splits");
  bool resampling = false;
  flatrank::ScoreOptions o = score_options(opt->rank, threads_wanted(opt->threads), &p);
  const flatrank::Progress scoring = o.progress;
  o.progress = [&](long done) {
    if (done > count && !resampling) {
      progress_end(&p);
      progress_begin(&p, count, "splits resampled");
      resampling = true;
    }
    scoring(resampling ? done - count : done);
  };
  flatrank::SplitScores r =
      flatrank::score_split_set(whole, interface_split_set(&part), opt->boot, o);
  progress_end(&p);
  return r;
}

/* --statistic robust: the quartets around each edge on the whole alignment. */
static void set_edge_quartets(const struct options *opt, const struct input_alignment *aln,
                              const struct split_list *list, flatrank::SplitScores *r,
                              struct split_quartets *sq) {
  std::vector<edge_splits> edges = list_edge_splits(list);
  edges.erase(std::remove_if(edges.begin(), edges.end(),
                             [](const edge_splits &e) { return e.alternatives != 2; }),
              edges.end());
  const std::vector<flatrank::EdgeQuartets> q = flatrank::edge_quartets(
      aln->aln, {flatrank::SiteRange{0, aln->aln.sites()}}, interface_edges(list),
      edge_quartet_options(threads_wanted(opt->threads)));
  for (size_t i = 0; i < edges.size(); i++) {
    const size_t k = (size_t)edges[i].tree;
    sq->has[k] = 1;
    sq->q[k] = q[i];
    r->outcome[k].quartets = quartet_winner(&q[i]);
  }
}

static void write_scores(FILE *fp, const struct options *opt, const struct split_list *list,
                         long begin, long end, char *const *names, int taxa, int sites,
                         const flatrank::SplitScores &r, const struct split_quartets &sq) {
  const bool tree = !opt->choice.tree_path.empty();
  struct table t;
  table_begin(&t, fp);
  const char *const header[] = {"split", "taxa", "size_a", "size_b", "sites", "rank", "score"};
  for (const char *h : header) table_text(&t, h);
  if (tree) {
    table_text(&t, "edge");
    table_text(&t, "role");
  }
  if (opt->choice.nni) table_text(&t, "margin");
  const bool resampled = opt->boot.replicates > 0;
  if (resampled)
    for (const char *h : {"boot_mean", "boot_sd", "boot_low", "boot_high"}) table_text(&t, h);
  if (resampled && opt->choice.nni) table_text(&t, "support");
  /* Added last, so that every older column keeps its place. */
  if (opt->choice.nni) table_text(&t, "winner");
  if (resampled) table_text(&t, "boot_shift");
  if (score_robust(opt)) {
    write_share_header(&t, "");
    table_text(&t, "quartets");
    table_text(&t, "robust_winner");
  }
  table_end_row(&t);
  for (long i = begin; i < end; i++) {
    const struct split *const sp = &list->splits[i];
    const size_t k = (size_t)(i - begin);
    const bool has_margin = r.outcome[k].winner != flatrank::Winner::na;
    table_int(&t, i + 1);
    table_text(&t, split_taxa_text(sp, names).c_str());
    table_int(&t, sp->size);
    table_int(&t, taxa - sp->size);
    table_int(&t, sites);
    table_int(&t, opt->rank);
    table_number(&t, r.score[k]);
    if (tree) {
      table_int(&t, sp->edge);
      table_text(&t, split_role_name(sp->role));
    }
    if (opt->choice.nni) {
      if (has_margin)
        table_number(&t, r.outcome[k].margin);
      else
        table_na(&t);
    }
    if (resampled) {
      const flatrank::ReplicateSummary *const b = &r.summary[k];
      for (const double v : {b->mean, b->sd, b->low, b->high}) table_number(&t, v);
    }
    if (resampled && opt->choice.nni) {
      if (!isnan(r.support[k]))
        table_number(&t, r.support[k]);
      else
        table_na(&t);
    }
    if (opt->choice.nni) table_text(&t, flatrank::winner_name(r.outcome[k].winner));
    if (resampled) table_number(&t, r.summary[k].shift);
    if (score_robust(opt)) {
      write_share_cells(&t, sq.has[k] ? &sq.q[k] : nullptr);
      if (sq.has[k])
        table_int(&t, sq.q[k].quartets);
      else
        table_na(&t);
      table_text(&t, edge_winner_name(r.outcome[k].quartets));
    }
    table_end_row(&t);
  }
}

static std::string number_text(double value) {
  char text[64];
  snprintf(text, sizeof text, SCORE_FORMAT, value);
  return text;
}

/* The label of tree split i: with --labels all its score, margin and
 * support as the run has them, joined by '/'; otherwise the one number
 * asked for, or by default the support, else the margin, else the score:
 * one number, which tree viewers read. */
static std::string edge_label(const struct options *opt, int i, const flatrank::SplitScores &r) {
  const bool has_support = !r.support.empty() && !isnan(r.support[(size_t)i]);
  const bool has_margin = r.outcome[(size_t)i].winner != flatrank::Winner::na;
  const std::string score = number_text(r.score[(size_t)i]);
  const std::string margin = has_margin ? number_text(r.outcome[(size_t)i].margin) : "";
  const std::string support = has_support ? number_text(r.support[(size_t)i]) : "";
  const std::string &asked = opt->labels;
  if (asked == "all")
    return score + (margin.empty() ? "" : "/" + margin) + (support.empty() ? "" : "/" + support);
  if (asked == "support" || (asked.empty() && !support.empty())) return support;
  if (asked == "margin" || (asked.empty() && !margin.empty())) return margin;
  return score;
}

/* The tree with each internal edge labelled as --labels asks. */
static void write_scored_tree(FILE *fp, const struct options *opt, const struct split_input *in,
                              const struct tree *shown, char *const *names,
                              const flatrank::SplitScores &r) {
  int edges = 0;
  for (int i = 0; i < in->tree.nodes; i++)
    if (in->tree.node[i].edge > edges) edges = in->tree.node[i].edge;
  std::vector<std::string> label(edges + 1);
  for (int i = 0; i < in->list.count; i++) {
    const struct split *const sp = &in->list.splits[i];
    if (sp->role != ROLE_TREE || sp->edge < 1 || sp->edge > edges) continue;
    label[sp->edge] = edge_label(opt, i, r);
  }
  std::vector<char *> labels(edges + 1, nullptr);
  for (int e = 1; e <= edges; e++)
    if (!label[e].empty()) labels[e] = &label[e][0];
  char *const text = tree_newick(shown, names, labels.data());
  if (!text) run_fail("can't allocate memory for the scored tree");
  fprintf(fp, "%s\n", text);
  free(text);
}

/* The edges whose SVD winner and quartets' winner differ, a line each. */
static void log_disagreeing_edges(FILE *fp, const struct split_list *list, char *const *names,
                                  const flatrank::SplitScores &r, const struct split_quartets &sq) {
  int disagree = 0;
  for (int i = 0; i < list->count; i++) {
    const edge_outcome &o = r.outcome[(size_t)i];
    if (!sq.has[(size_t)i] || o.winner == WINNER_NA || o.quartets == o.winner) continue;
    disagree++;
    fprintf(fp, "edge %d: %s: the SVD score's winner is %s, the quartets' is %s: %s\n",
            list->splits[i].edge, split_taxa_text(&list->splits[i], names).c_str(),
            edge_winner_name(o.winner), edge_winner_name(o.quartets),
            flatrank::quartet_shares_text(sq.q[(size_t)i]).c_str());
  }
  log_setting_int(fp, "edges whose two statistics disagree", disagree);
}

static void write_score_log(FILE *fp, const struct options *opt, const struct input_alignment *in,
                            long splits, long scores, const flatrank::SolveCounts &counts,
                            const std::vector<double> &shifts,
                            const std::vector<std::string> &warnings, const struct split_list *list,
                            const flatrank::SplitScores &r, const struct split_quartets &sq) {
  log_start(fp);
  log_setting(fp, "subcommand", "score");
  log_setting(fp, "splits", split_choice_text(&opt->choice).c_str());
  log_setting_int(fp, "rank", opt->rank);
  if (score_robust(opt)) {
    log_setting(fp, "statistic", "robust");
    const flatrank::EdgeQuartetOptions o = edge_quartet_options(1);
    log_edge_quartet_setting(fp, &o);
  }
  log_setting(fp, "prefix", opt->prefix.c_str());
  log_setting_int(fp, "threads", threads_wanted(opt->threads));
  if (!opt->part.empty()) {
    log_setting(fp, "part", opt->part.c_str());
    log_setting_int(fp, "splits of the whole run", splits);
  }
  log_bootstrap(fp, &opt->boot);
  log_loci(fp, &opt->units);
  for (const std::string &w : warnings) log_setting(fp, "warning", w.c_str());
  if (!opt->region.empty()) log_setting(fp, "genome region", opt->region.c_str());
  log_alignment(fp, in);
  log_bootstrap_shift(fp, shifts);
  if (score_robust(opt)) log_disagreeing_edges(fp, list, in->names.data(), r, sq);
  log_finish(fp, scores, counts);
}

/* The verdict of --nni: the edges whose tree split loses to or ties with
 * an interchange on the whole alignment. */
static void print_score_verdict(FILE *fp, const struct split_list *list,
                                const struct input_alignment *aln, const flatrank::SplitScores &r,
                                const struct split_quartets &sq) {
  std::vector<const flatrank::EdgeQuartets *> quartets;
  for (size_t k = 0; k < sq.has.size(); k++) quartets.push_back(sq.has[k] ? &sq.q[k] : nullptr);
  int edges = 0;
  const std::vector<flatrank::ContradictedEdge> contradicted = flatrank::contradicted_in_scores(
      interface_split_set(list), aln->aln.names(), r, quartets, &edges);
  fputs(flatrank::verdict_text(contradicted, edges).c_str(), fp);
}

static int run_score_command(struct options *opt) {
  /* The scored tree needs every edge's score: a part has only some. */
  const bool tree = !opt->choice.tree_path.empty() && opt->part.empty();
  const char *const suffixes[] = {".scores.tsv", ".log", ".scored.nwk"};
  struct output_file out[3];
  const int outputs = tree ? 3 : 2;
  outputs_prepare(out, opt->prefix, suffixes, outputs, opt->force);

  check_labels(opt);
  struct input_alignment aln = read_input_alignment(&opt->alignment, opt->region);
  struct split_input in;
  read_split_input(&opt->choice, &aln, &in);
  struct tree rooted;
  std::vector<std::string> warnings(1);
  const struct tree *const shown =
      tree ? tree_to_write(&in.tree,
                           outgroup_taxa(opt->outgroup, aln.names.data(), aln.aln.taxa(),
                                         opt->alignment.path.c_str()),
                           opt->outgroup, opt->choice.tree_path.c_str(), aln.names.data(), &rooted,
                           &warnings[0])
           : nullptr;
  if (aln.counts.gap_free == 0)
    run_fail("%s: no site is free of gaps and undetermined bases", opt->alignment.path.c_str());
  read_score_loci(&aln, opt);
  /* Without replicates or the quartets around the edges nothing reads the
   * alignment's codes again: they are freed before the solves, as the
   * classic run frees its own. */
  const bool resampled = opt->boot.replicates > 0, codes_read = resampled || score_robust(opt);
  const flatrank::Stretch whole(aln.aln, 0, aln.aln.sites(),
                                resampled && (opt->boot.block > 1 || !opt->boot.site_locus.empty()),
                                codes_read);
  if (!codes_read) aln.aln.free_codes();
  long begin = 0, end = 0;
  chosen_splits(opt, in.list.count, &begin, &end);
  flatrank::SplitScores r = score_part(opt, whole, &in.list, begin, end);
  struct split_quartets sq;
  sq.has.assign(r.score.size(), 0);
  sq.q.resize(r.score.size());
  if (score_robust(opt)) set_edge_quartets(opt, &aln, &in.list, &r, &sq);

  write_scores(out[SCORE_OUT_SCORES].fp, opt, &in.list, begin, end, aln.names.data(),
               aln.aln.taxa(), aln.counts.gap_free, r, sq);
  if (tree) write_scored_tree(out[SCORE_OUT_TREE].fp, opt, &in, shown, aln.names.data(), r);
  std::vector<double> shifts;
  if (opt->boot.replicates > 0)
    for (const flatrank::ReplicateSummary &b : r.summary) shifts.push_back(as_printed(b.shift));
  warnings.push_back(single_locus_text(opt));
  warnings.erase(std::remove(warnings.begin(), warnings.end(), std::string()), warnings.end());
  write_score_log(out[SCORE_OUT_LOG].fp, opt, &aln, in.list.count, end - begin, r.counts, shifts,
                  warnings, &in.list, r, sq);
  outputs_commit(out, outputs);
  if (opt->choice.nni) print_score_verdict(stderr, &in.list, &aln, r, sq);
  /* Warned of once the run has succeeded: a failure stays one line. */
  warn_of_alignment(&aln);
  for (const std::string &w : warnings) warn(w);
  if (shown == &rooted) free_tree(&rooted);
  free_split_input(&in);
  return 0;
}

}  // namespace score_command
