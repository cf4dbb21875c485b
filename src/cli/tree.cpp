/* flatrank tree: the tree of the alignment's taxa (or species) built from
 * quartet flattenings, with bootstrap support on its edges when asked, and
 * the edges that a whole-alignment score --nni contradicts in the log. */
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis.h"
#include "bootstrap_options.h"
#include "commands.h"
#include "data_warnings.h"
#include "outgroup.h"
#include "outputs.h"
#include "progress.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"
#include "threads_option.h"
#include "verdict.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace tree_command {

/* The quartet scoring that the tree benchmark found best (README). */
enum { DEFAULT_QUARTET_RANK = 4 };
static const char *const DEFAULT_FLATTENING = "plain";
static const char *const DEFAULT_WEIGHT = "power";

/* The rank of score's own default, at which the tree's edges are checked. */
enum { CHECK_RANK = 4 };

static const char *const DEFAULT_STATISTIC = "robust";

struct options {
  struct alignment_choice alignment;
  std::string region; /* empty: the whole genome file */
  std::string statistic = DEFAULT_STATISTIC;
  int rank = DEFAULT_QUARTET_RANK;
  std::string flattening = DEFAULT_FLATTENING;
  std::string weight = DEFAULT_WEIGHT;
  std::string quartets = "auto";
  uint64_t seed = 1;
  int starts = 0; /* the library's choice */
  int bootstrap = 0;
  bool every_replicate = false;
  long block = 1;
  CLI::Option *block_option = nullptr;
  std::string loci; /* a partition file; empty: the alignment's files, if loci */
  std::string species;
  std::string threads;
  std::string prefix = "flatrank";
  bool force = false;
  std::string outgroup; /* empty: the tree as it is built */
};

/* "auto", "all", "local", or a count of quartets to draw from 1 up. */
static std::string check_quartets(const std::string &text) {
  if (text == "auto" || text == "all" || text == "local") return "";
  char *end = nullptr;
  const long long n = strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 1)
    return "--quartets takes auto, all, local or a count from 1 up, not " + text;
  return "";
}

/* The parser would wrap a negative seed round to a large one. */
static std::string check_seed(const std::string &text) {
  if (text.find('-') != std::string::npos) return "the seed is a whole number from 0, not " + text;
  return "";
}

/* Before the alignment is read, the fewest taxa of a tree tell the least
 * that the replicates need. */
static std::string check_bootstrap_room(const std::string &text) {
  return flatrank::tree_replicates_refused("--bootstrap", atol(text.c_str()), 4);
}

static int run_tree_command(const struct options *opt);

}  // namespace tree_command

command_run add_tree_command(CLI::App *root) {
  const auto opt = std::make_shared<tree_command::options>();
  CLI::App *sub = root->add_subcommand(
      "tree",
      "Build the tree of the taxa from the lowest-scoring split of every quartet; writes "
      "PREFIX.tree.nwk and PREFIX.log.");
  add_alignment_argument(sub, &opt->alignment);
  add_genome_region_option(sub, &opt->region);
  add_statistic_option(sub, &opt->statistic,
                       "svd: the SVD score at --rank; robust: the integrated tail of ranks 4 to 15 "
                       "(rank 10 where it decides by three standard errors and by more than one "
                       "site could move), which stays right when rates vary across sites");
  sub->add_option("--rank", opt->rank,
                  "singular values the quartet scores leave out, with --statistic svd")
      ->check(CLI::Range(1, 15))
      ->capture_default_str();
  sub->add_option("--flattening", opt->flattening,
                  "plain: the quartet's frequencies; scaled: each divided by the root of its row "
                  "and column sums")
      ->type_name("plain|scaled")
      ->check(CLI::IsMember({"plain", "scaled"}).description(""))
      ->capture_default_str();
  sub->add_option("--weight", opt->weight,
                  "a quartet's weight: power, its margin over its lowest score to the fourth; z, "
                  "its margin over the margin's standard error (loci as units with --loci)")
      ->type_name("power|z")
      ->check(CLI::IsMember({"power", "z"}).description(""))
      ->capture_default_str();
  sub->add_option("--quartets", opt->quartets,
                  "auto: all quartets up to 200,000 (48 taxa) and those around the growing tree "
                  "above, which were as accurate from 30 taxa up and five times faster or more "
                  "from 50 (the log says which); all: all quartets (those around the growing tree "
                  "above five million); local: those around the growing tree; or a count of "
                  "quartets drawn with the seed")
      ->check(CLI::Validator(tree_command::check_quartets, "auto|all|local|N"))
      ->capture_default_str();
  sub->add_option("--seed", opt->seed,
                  "seed of the quartets drawn, the addition orders and the replicates")
      ->check(CLI::Validator(tree_command::check_seed, ""))
      ->capture_default_str();
  sub->add_option("--starts", opt->starts,
                  "addition orders the search starts from, each improved by subtree moves; the "
                  "heaviest tree is kept (the first the seed's order)")
      ->check(CLI::Range(1, 1000))
      ->default_str("4; 1 with local quartets, and for the replicates unless given");
  CLI::Option *boot =
      sub->add_option("--bootstrap", opt->bootstrap,
                      "replicates on resampled sites (or blocks, or loci); each internal edge "
                      "gets the share that holds its split")
          ->check(CLI::Range(0, INT_MAX).description(""))
          ->check(CLI::Validator(tree_command::check_bootstrap_room, ""))
          ->capture_default_str();
  sub->add_flag("--every-replicate", opt->every_replicate,
                "score every quartet in every replicate: by default a quartet whose margin is at "
                "least 4 standard errors keeps the data's resolution in every replicate (the log "
                "counts them)")
      ->needs(boot);
  CLI::Option *const block = opt->block_option =
      sub->add_option("--block", opt->block,
                      "resample blocks of SITES consecutive sites; 1: single sites")
          ->type_name("SITES")
          ->needs(boot)
          ->check(CLI::PositiveNumber)
          ->capture_default_str();
  sub->add_option("--loci", opt->loci,
                  "partition file of locus ranges (NAME = FIRST-LAST, ...): replicates draw "
                  "whole loci, and the z weight takes loci as its units (an alignment read from "
                  "one file per locus takes its files' loci without it)")
      ->type_name("FILE")
      ->excludes(block);
  sub->add_option("--species", opt->species,
                  "species file, a line per species: its name, then its individuals; the tree's "
                  "leaves are the species, each species quartet pooling its individuals'")
      ->type_name("FILE");
  add_threads_option(sub, &opt->threads);
  add_output_options(sub, &opt->prefix, &opt->force);
  add_outgroup_option(sub, &opt->outgroup);
  return [opt]() { return tree_command::run_tree_command(opt.get()); };
}

namespace tree_command {

enum { TREE_OUT_TREE, TREE_OUT_LOG };

/* The loci and species of the options, for the taxa of aln. */
struct tree_groups {
  struct run_loci loci;
  struct species_map species;
};

/* The loci are --loci's, else the alignment's files' unless --block asks
 * for blocks. */
static void read_groups(const struct options *opt, const struct input_alignment *aln,
                        struct tree_groups *g) {
  struct io_error err;
  g->species = species_map();
  g->loci = loci_of_run(aln, opt->loci, opt->block_option->count() == 0);
  if (!opt->species.empty() && !read_species_file(opt->species.c_str(), aln->names.data(),
                                                  aln->aln.taxa(), &g->species, &err))
    run_fail("%s", err.text);
}

static void free_groups(struct tree_groups *g) {
  free_species_map(&g->species);
}

static flatrank::TreeOptions options_of_command_line(const struct options *opt,
                                                     const struct tree_groups *g, int taxa,
                                                     struct progress *p) {
  flatrank::TreeOptions o;
  o.statistic = statistic_of(opt->statistic);
  o.rank = opt->rank;
  o.scaled = opt->flattening == "scaled";
  o.weight = opt->weight == "z" ? flatrank::QuartetWeight::z : flatrank::QuartetWeight::power;
  o.local = opt->quartets == "local";
  o.all = opt->quartets == "all";
  o.quartets =
      opt->quartets == "auto" || o.all || o.local ? 0 : strtol(opt->quartets.c_str(), NULL, 10);
  o.seed = opt->seed;
  o.starts = opt->starts;
  o.bootstrap = opt->bootstrap;
  o.every_replicate = opt->every_replicate;
  o.block = opt->block;
  o.site_locus = g->loci.site_locus;
  if (g->species.species > 0) {
    o.species_of.assign(g->species.species_of, g->species.species_of + taxa);
    o.species_names.assign(g->species.names, g->species.names + g->species.species);
  }
  o.threads = threads_wanted(opt->threads);
  o.tree_done = [p]() { progress_step(p); };
  return o;
}

/* The built tree as a record of the readers, for its splits. */
static std::vector<struct tree_node> tree_nodes(const flatrank::TreeResult &r) {
  std::vector<struct tree_node> nodes;
  for (const flatrank::TreeNode &n : r.nodes)
    nodes.push_back({n.parent, n.first_child, n.next_sibling, n.taxon, 0.0, n.zero_length, n.edge});
  return nodes;
}

/* The tree's splits with their interchanges, each of its leaves replaced
 * by its individuals when the leaves are species. */
static void taxa_splits(const flatrank::TreeResult &r, const struct species_map *species,
                        int taxa, struct split_list *list) {
  std::vector<struct tree_node> nodes = tree_nodes(r);
  const struct tree t = {(int)nodes.size(), 0, nodes.data()};
  if (!tree_splits(&t, r.leaves, 1, list)) run_fail("can't allocate memory for the splits");
  if (species->species == 0) return;
  for (int i = 0; i < list->count; i++) {
    struct split *const sp = &list->splits[i];
    std::vector<int> side;
    for (int k = 0; k < sp->size; k++)
      for (int t = 0; t < taxa; t++)
        if (species->species_of[t] == sp->taxa[k]) side.push_back(t);
    int *const grown = (int *)realloc(sp->taxa, side.size() * sizeof(int));
    if (!grown) run_fail("can't allocate memory for the splits");
    std::copy(side.begin(), side.end(), grown);
    sp->taxa = grown;
    sp->size = (int)side.size();
  }
}

/* A tree of the local quartets has its edges checked where the smaller
 * side of the split and of both its interchanges holds at most this many
 * taxa: at hundreds of taxa the larger sides have nearly a pattern of
 * their own at every site, whose flattenings cost the solver minutes and
 * a gigabyte or more each and score near 1 whatever the split. */
enum { LOCAL_CHECK_SIDE_MAX = 8 };

/* Per edge of list, 1 where its splits are not to be scored: those among
 * identical sequences, whose interchanges only exchange them, and on a
 * tree of local quartets those with large sides. */
static std::vector<char> edges_left_out(const struct split_list *list, const flatrank::TreeResult &r,
                                        int taxa, bool local) {
  int edges = 0;
  for (int i = 0; i < list->count; i++) edges = std::max(edges, list->splits[i].edge);
  std::vector<char> out((size_t)edges + 1, 0);
  for (const flatrank::TreeNode &n : r.nodes)
    if (n.edge > 0 && n.zero_length) out[(size_t)n.edge] = 1;
  for (int i = 0; local && i < list->count; i++) {
    const struct split *const sp = &list->splits[i];
    if (sp->edge > 0 && std::min(sp->size, taxa - sp->size) > LOCAL_CHECK_SIDE_MAX)
      out[(size_t)sp->edge] = 1;
  }
  return out;
}

/* Each edge of the tree whose split scores above one of its two
 * interchanges on the whole alignment, at score's default rank, as
 * score --nni gives its margin; in the log, since such an edge is one
 * that the quartets and the split scores disagree on. */
static void log_negative_margins(FILE *fp, const flatrank::TreeResult &r,
                                 const struct species_map *species,
                                 const struct input_alignment *aln, int threads,
                                 std::vector<contradicted_edge> *contradicted) {
  if (aln->counts.gap_free == 0) {
    fprintf(fp, "edges with a negative margin in score --nni: not scored, no site is free of "
                "gaps in every taxon\n");
    return;
  }
  struct split_list list;
  taxa_splits(r, species, aln->aln.taxa(), &list);
  const std::vector<char> left_out = edges_left_out(&list, r, aln->aln.taxa(), r.local);
  const std::vector<flatrank::Split> all = interface_splits(&list);
  std::vector<flatrank::Split> scored;
  std::vector<int> score_of((size_t)list.count, -1);
  for (int i = 0; i < list.count; i++)
    if (!left_out[(size_t)list.splits[i].edge]) {
      score_of[(size_t)i] = (int)scored.size();
      scored.push_back(all[(size_t)i]);
    }
  flatrank::ScoreOptions o;
  o.rank = CHECK_RANK;
  o.threads = threads;
  const std::vector<double> scores =
      flatrank::score_splits(flatrank::Stretch(aln->aln), scored, o);
  std::vector<std::string> lines;
  int edges = 0, unscored = 0;
  for (int i = 0; i < list.count; i++) {
    if (list.splits[i].role != ROLE_TREE) continue;
    if (score_of[(size_t)i] < 0) {
      unscored++;
      continue;
    }
    edges++;
    double margin = 0.0;
    int has = 0;
    for (int j = 0; j < list.count; j++) {
      if (list.splits[j].role != ROLE_ALTERNATIVE || list.splits[j].edge != list.splits[i].edge)
        continue;
      const double m = scores[(size_t)score_of[(size_t)j]] - scores[(size_t)score_of[(size_t)i]];
      if (!has || m < margin) margin = m;
      has = 1;
    }
    if (!has || margin >= 0.0) continue;
    char text[64];
    snprintf(text, sizeof text, SCORE_FORMAT, margin);
    const std::string taxa = split_taxa_text(&list.splits[i], aln->names.data());
    lines.push_back("negative margin: edge " + std::to_string(list.splits[i].edge) + " (" + taxa +
                    "): " + text);
    contradicted->push_back({list.splits[i].edge, taxa,
                             std::string("margin ") + text + " in score --nni (rank 4)"});
  }
  fprintf(fp, "edges with a negative margin in score --nni (rank %d): %zu of %d\n", CHECK_RANK,
          lines.size(), edges);
  int among_identical = 0;
  for (const flatrank::TreeNode &n : r.nodes) among_identical += n.edge > 0 && n.zero_length;
  if (among_identical > 0)
    fprintf(fp, "edges among identical sequences, not scored by score --nni: %d\n",
            among_identical);
  if (unscored > among_identical)
    fprintf(fp,
            "edges not scored by score --nni: %d, each side of them or of an interchange of "
            "them holding more than %d taxa\n",
            unscored - among_identical, LOCAL_CHECK_SIDE_MAX);
  for (const std::string &l : lines) fprintf(fp, "%s\n", l.c_str());
  free_split_list(&list);
}

/* The quartets of individuals that all species quartets pool: the sum
 * over every four species of the product of their sizes (a quartet of
 * species pools one quartet of individuals per choice of one from each). */
static double pooled_quartets(const struct species_map *m, int taxa) {
  std::vector<double> size((size_t)m->species, 0.0);
  for (int t = 0; t < taxa; t++) size[(size_t)m->species_of[t]] += 1.0;
  double e[5] = {1.0, 0.0, 0.0, 0.0, 0.0}; /* e[k]: sums of products of k sizes */
  for (const double n : size)
    for (int k = 4; k >= 1; k--) e[k] += e[k - 1] * n;
  return e[4];
}

/* What a species tree costs before it runs, since its quartets pool
 * those of their individuals: on standard error and in the log. */
static std::string pooling_price(const struct species_map *m, int taxa) {
  if (m->species < 4) return "";
  char text[256];
  const long species = m->species;
  snprintf(text, sizeof text,
           "%d species of %d individuals: %ld species quartets pooling %.0f quartets of "
           "individuals",
           m->species, taxa, species * (species - 1) / 2 * (species - 2) / 3 * (species - 3) / 4,
           pooled_quartets(m, taxa));
  return text;
}

static void write_command_log(FILE *fp, const struct options *opt,
                              const struct input_alignment *aln, const flatrank::TreeOptions &o,
                              const flatrank::TreeResult &r, const struct tree_groups *g,
                              const std::vector<std::string> &warnings,
                              std::vector<contradicted_edge> *contradicted) {
  log_start(fp);
  log_setting(fp, "subcommand", "tree");
  log_setting(fp, "statistic", opt->statistic.c_str());
  log_setting_int(fp, "rank", o.rank);
  log_setting(fp, "quartets", opt->quartets.c_str());
  fprintf(fp, "seed: %llu\n", (unsigned long long)o.seed);
  log_setting_int(fp, "bootstrap", o.bootstrap);
  if (o.bootstrap > 0 && g->loci.count == 0) log_setting_int(fp, "block", o.block);
  log_loci(fp, &g->loci);
  if (!opt->species.empty()) {
    log_setting(fp, "species", opt->species.c_str());
    log_setting_int(fp, "species read", g->species.species);
    log_setting(fp, "species pooling", pooling_price(&g->species, aln->aln.taxa()).c_str());
  }
  log_setting_int(fp, "threads", o.threads);
  log_setting(fp, "prefix", opt->prefix.c_str());
  for (const std::string &w : warnings) log_setting(fp, "warning", w.c_str());
  if (!opt->region.empty()) log_setting(fp, "genome region", opt->region.c_str());
  log_alignment(fp, aln);
  fputs(r.log.c_str(), fp);
  log_negative_margins(fp, r, &g->species, aln, o.threads, contradicted);
  fprintf(fp, "time: %.3f s\n", run_elapsed());
}

/* The edges of the tree whose support is below VERDICT_SUPPORT_MIN, after
 * those already contradicted; names are the taxa's, whose sets the
 * species' edges become. */
static void add_weak_support(const flatrank::TreeResult &r, const struct species_map *species,
                             int taxa, char *const *names,
                             std::vector<contradicted_edge> *contradicted) {
  if (r.support.empty()) return;
  struct split_list list;
  taxa_splits(r, species, taxa, &list);
  for (int i = 0; i < list.count; i++) {
    const int e = list.splits[i].edge;
    /* NaN: an edge among identical sequences, which no replicate parts. */
    if (list.splits[i].role != ROLE_TREE || e < 1 || r.support[(size_t)e] >= VERDICT_SUPPORT_MIN ||
        std::isnan(r.support[(size_t)e]))
      continue;
    char why[64];
    snprintf(why, sizeof why, "support %.2f", r.support[(size_t)e]);
    contradicted->push_back({e, split_taxa_text(&list.splits[i], names), why});
  }
  free_split_list(&list);
}

/* The tree, the edges that the data contradict and, on short alignments,
 * what a quartet tree is worth. */
static void print_tree_verdict(FILE *fp, const flatrank::TreeResult &r,
                               const struct species_map *species, int taxa, char *const *names,
                               std::vector<contradicted_edge> *contradicted) {
  fprintf(fp, "tree: %s\n", r.newick.c_str());
  add_weak_support(r, species, taxa, names, contradicted);
  print_contradicted(fp, *contradicted, r.edges);
  print_short_alignment_note(fp, r.median_sites);
}

static int run_tree_command(const struct options *opt) {
  const char *const suffixes[] = {".tree.nwk", ".log"};
  struct output_file out[2];
  outputs_prepare(out, opt->prefix, suffixes, 2, opt->force);

  const struct input_alignment aln = read_input_alignment(&opt->alignment, opt->region);
  const std::string refused =
      flatrank::tree_replicates_refused("--bootstrap", opt->bootstrap, aln.aln.taxa());
  if (!refused.empty()) run_fail("%s", refused.c_str());
  struct tree_groups g;
  read_groups(opt, &aln, &g);
  /* The leaves are the species where a species file names them. */
  char *const *const leaves = g.species.species > 0 ? g.species.names : aln.names.data();
  const int leaf_count = g.species.species > 0 ? g.species.species : aln.aln.taxa();
  const std::vector<char> outgroup =
      outgroup_taxa(opt->outgroup, leaves, leaf_count, opt->alignment.path.c_str());
  const std::string price = pooling_price(&g.species, aln.aln.taxa());
  if (!price.empty()) fprintf(stderr, "flatrank tree: %s\n", price.c_str());
  struct progress p;
  const flatrank::TreeOptions o = options_of_command_line(opt, &g, aln.aln.taxa(), &p);
  progress_begin(&p, 1 + (long)o.bootstrap, "trees");
  flatrank::TreeResult r;
  try {
    r = flatrank::tree(aln.aln, o);
  } catch (const flatrank::Error &e) {
    progress_end(&p);
    run_fail("%s: %s", opt->alignment.path.c_str(), e.what());
  }
  progress_end(&p);

  std::vector<std::string> warnings(1);
  fprintf(out[TREE_OUT_TREE].fp, "%s\n",
          outgroup.empty()
              ? r.newick.c_str()
              : rooted_newick(r, outgroup, opt->outgroup, leaves, &warnings[0]).c_str());
  warnings.push_back(single_locus_warning(
      o.bootstrap, g.loci.count, "every replicate tree is the tree itself, with support 1"));
  warnings.erase(std::remove(warnings.begin(), warnings.end(), std::string()), warnings.end());
  std::vector<contradicted_edge> contradicted;
  write_command_log(out[TREE_OUT_LOG].fp, opt, &aln, o, r, &g, warnings, &contradicted);
  outputs_commit(out, 2);
  print_tree_verdict(stderr, r, &g.species, aln.aln.taxa(), aln.names.data(), &contradicted);
  free_groups(&g);
  /* Warned of once the run has succeeded: a failure stays one line. */
  warn_of_dropped_sites(&aln);
  warn(variant_sites_warning(&aln));
  for (const std::string &w : warnings) warn(w);
  return 0;
}

}  // namespace tree_command
