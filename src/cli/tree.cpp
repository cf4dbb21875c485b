/* flatrank tree: the tree of the alignment's taxa (or species) built from
 * quartet flattenings, with bootstrap support on its edges when asked, and
 * the edges that a whole-alignment score --nni contradicts in the log. */
#include "tree.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "analysis.h"
#include "commands.h"
#include "flatBinary.h"
#include "flatrank.h"
#include "outputs.h"
#include "progress.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "table.h"
#include "threaded_scoring.h"
#include "threads_option.h"

/* The quartet scoring that the tree benchmark found best (README). */
enum { DEFAULT_QUARTET_RANK = 4 };
static const char *const DEFAULT_FLATTENING = "plain";
static const char *const DEFAULT_WEIGHT = "power";

/* The rank of score's own default, at which the tree's edges are checked. */
enum { CHECK_RANK = 4 };

static struct {
  std::string alignment;
  int rank = DEFAULT_QUARTET_RANK;
  std::string flattening = DEFAULT_FLATTENING;
  std::string weight = DEFAULT_WEIGHT;
  std::string quartets = "all";
  uint64_t seed = 1;
  int bootstrap = 0;
  long block = 1;
  std::string loci;
  std::string species;
  std::string threads;
  std::string prefix = "flatrank";
  bool force = false;
} opt;

/* "all", or a count of quartets to draw from 1 up. */
static std::string check_quartets(const std::string &text) {
  if (text == "all") return "";
  char *end = nullptr;
  const long long n = strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 1)
    return "--quartets takes all or a count from 1 up, not " + text;
  return "";
}

/* The parser would wrap a negative seed round to a large one. */
static std::string check_seed(const std::string &text) {
  if (text.find('-') != std::string::npos) return "the seed is a whole number from 0, not " + text;
  return "";
}

void add_tree_command(CLI::App *root) {
  CLI::App *sub = root->add_subcommand(
      "tree",
      "Build the tree of the taxa from the lowest-scoring split of every quartet; writes "
      "P.tree.nwk and P.log.");
  add_alignment_argument(sub, &opt.alignment);
  sub->add_option("--rank", opt.rank, "singular values the quartet scores leave out")
      ->check(CLI::Range(1, 15))
      ->capture_default_str();
  sub->add_option("--flattening", opt.flattening,
                  "plain: the quartet's frequencies; scaled: each divided by the root of its row "
                  "and column sums")
      ->check(CLI::IsMember({"plain", "scaled"}))
      ->capture_default_str();
  sub->add_option("--weight", opt.weight,
                  "a quartet's weight: power, its margin over its lowest score to the fourth; z, "
                  "its margin over the margin's standard error (loci as units with --loci)")
      ->check(CLI::IsMember({"power", "z"}))
      ->capture_default_str();
  sub->add_option("--quartets", opt.quartets,
                  "all quartets, or a count of them drawn with the seed")
      ->check(CLI::Validator(check_quartets, "all|N"))
      ->capture_default_str();
  sub->add_option("--seed", opt.seed,
                  "seed of the quartets drawn, the addition order and the replicates")
      ->check(CLI::Validator(check_seed, ""))
      ->capture_default_str();
  CLI::Option *boot =
      sub->add_option("--bootstrap", opt.bootstrap,
                      "replicates on resampled sites (or blocks, or loci); each internal edge "
                      "gets the share that holds its split")
          ->check(CLI::Range(0, INT_MAX).description(""))
          ->capture_default_str();
  CLI::Option *block =
      sub->add_option("--block", opt.block,
                      "resample blocks of L consecutive sites; 1: single sites")
          ->needs(boot)
          ->check(CLI::PositiveNumber)
          ->capture_default_str();
  sub->add_option("--loci", opt.loci,
                  "partition file of locus ranges (NAME = FIRST-LAST, ...): replicates draw "
                  "whole loci, and the z weight takes loci as its units")
      ->excludes(block);
  sub->add_option("--species", opt.species,
                  "species file, a line per species: its name, then its individuals; the tree's "
                  "leaves are the species, each species quartet pooling its individuals'");
  add_threads_option(sub, &opt.threads);
  add_output_options(sub, &opt.prefix, &opt.force);
}

enum { OUT_TREE, OUT_LOG };

static void count_tree(void *arg) { progress_step((struct progress *)arg); }

static struct tree_settings settings_of_options(struct progress *p) {
  struct tree_settings s;
  s.scoring.rank = opt.rank;
  s.scoring.scaled = opt.flattening == "scaled";
  s.scoring.weight = opt.weight == "z" ? WEIGHT_Z : WEIGHT_POWER;
  s.quartets = opt.quartets == "all" ? 0 : strtol(opt.quartets.c_str(), NULL, 10);
  s.seed = opt.seed;
  s.bootstrap = opt.bootstrap;
  s.block = opt.block;
  s.threads = threads_wanted(opt.threads);
  s.tree_done = count_tree;
  s.tree_done_arg = p;
  return s;
}

/* The loaded alignment's codes as the tree reads them, with the loci and
 * species of the options. */
static struct tree_input loaded_tree_input(const struct alignment *aln,
                                           const struct locus_list *loci,
                                           const struct species_map *species) {
  struct tree_input in;
  in.taxa = aln->taxa;
  in.sites = aln->sites;
  in.codes = ppBase_full;
  in.loci = loci->count;
  in.site_locus = loci->site_locus;
  in.species = species->species;
  in.species_of = species->species_of;
  return in;
}

static void write_newick(FILE *fp, const struct tree_result *r, char *const *names) {
  char **const labels = support_labels(r);
  if (r->support && !labels) run_fail("can't allocate memory for the support labels");
  char *const text = tree_newick(&r->tree, names, labels);
  free_support_labels(labels, r->edges);
  if (!text) run_fail("can't allocate memory for the tree");
  fprintf(fp, "%s\n", text);
  free(text);
}

/* The tree's splits, each of its leaves replaced by its individuals when
 * the leaves are species. */
static void taxa_splits(const struct tree_result *r, const struct species_map *species, int taxa,
                        struct split_list *list) {
  if (!tree_splits(&r->tree, r->taxa, 1, list)) run_fail("can't allocate memory for the splits");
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

/* Each edge of the tree whose split scores above one of its two
 * interchanges on the whole alignment, at score's default rank, as
 * score --nni gives its margin; in the log, since such an edge is one
 * that the quartets and the split scores disagree on. */
static void log_negative_margins(FILE *fp, const struct tree_result *r,
                                 const struct species_map *species, const struct alignment *aln,
                                 const struct site_counts *c, int threads) {
  if (c->gap_free == 0) {
    fprintf(fp, "edges with a negative margin in score --nni: not scored, no site is free of "
                "gaps in every taxon\n");
    return;
  }
  struct split_list list;
  taxa_splits(r, species, aln->taxa, &list);
  unsigned int *const masks = split_masks(&list);
  std::vector<double> scores((size_t)list.count);
  prepare_whole_alignment(opt.alignment.c_str());
  score_splits_threaded(masks, list.count, threads, scores.data());
  free_Memory_bin();
  std::vector<std::string> lines;
  int edges = 0;
  for (int i = 0; i < list.count; i++) {
    if (list.splits[i].role != ROLE_TREE) continue;
    edges++;
    double margin = 0.0;
    int has = 0;
    for (int j = 0; j < list.count; j++) {
      if (list.splits[j].role != ROLE_ALTERNATIVE || list.splits[j].edge != list.splits[i].edge)
        continue;
      const double m = scores[(size_t)j] - scores[(size_t)i];
      if (!has || m < margin) margin = m;
      has = 1;
    }
    if (!has || margin >= 0.0) continue;
    char text[64];
    snprintf(text, sizeof text, SCORE_FORMAT, margin);
    lines.push_back("negative margin: edge " + std::to_string(list.splits[i].edge) + " (" +
                    split_taxa_text(&list.splits[i], aln->names) + "): " + text);
  }
  fprintf(fp, "edges with a negative margin in score --nni (rank %d): %zu of %d\n", CHECK_RANK,
          lines.size(), edges);
  for (const std::string &l : lines) fprintf(fp, "%s\n", l.c_str());
  free(masks);
  free_split_list(&list);
}

static void write_log(FILE *fp, const struct alignment *aln, const struct site_counts *c,
                      const struct tree_settings *s, const struct tree_result *r,
                      const struct locus_list *loci, const struct species_map *species) {
  log_start(fp);
  log_setting(fp, "subcommand", "tree");
  log_setting_int(fp, "rank", s->scoring.rank);
  log_setting(fp, "quartets", opt.quartets.c_str());
  fprintf(fp, "seed: %llu\n", (unsigned long long)s->seed);
  log_setting_int(fp, "bootstrap", s->bootstrap);
  if (s->bootstrap > 0 && loci->count == 0) log_setting_int(fp, "block", s->block);
  if (!opt.loci.empty()) {
    log_setting(fp, "loci", opt.loci.c_str());
    log_setting_int(fp, "loci read", loci->count);
  }
  if (!opt.species.empty()) {
    log_setting(fp, "species", opt.species.c_str());
    log_setting_int(fp, "species read", species->species);
  }
  log_setting_int(fp, "threads", s->threads);
  log_setting(fp, "prefix", opt.prefix.c_str());
  log_alignment(fp, opt.alignment.c_str(), aln, c);
  write_tree_log(fp, s, r);
  log_negative_margins(fp, r, species, aln, c, s->threads);
  fprintf(fp, "time: %.3f s\n", run_elapsed());
}

/* The loci and species files of the options, read for aln. */
static void read_groups(const struct alignment *aln, struct locus_list *loci,
                        struct species_map *species) {
  struct io_error err;
  *loci = locus_list();
  *species = species_map();
  if (!opt.loci.empty() && !read_loci_file(opt.loci.c_str(), aln->sites, loci, &err))
    run_fail("%s", err.text);
  if (!opt.species.empty() &&
      !read_species_file(opt.species.c_str(), aln->names, aln->taxa, species, &err))
    run_fail("%s", err.text);
}

int run_tree_command(void) {
  const char *const suffixes[] = {".tree.nwk", ".log"};
  struct output_file out[2];
  outputs_prepare(out, opt.prefix, suffixes, 2, opt.force);

  struct alignment aln;
  read_input_alignment(opt.alignment.c_str(), &aln);
  struct locus_list loci;
  struct species_map species;
  read_groups(&aln, &loci, &species);
  load_alignment(&aln, aln.sites, CHECK_RANK);
  struct site_counts counts;
  count_sites(&counts);

  struct progress p;
  const struct tree_settings s = settings_of_options(&p);
  const struct tree_input in = loaded_tree_input(&aln, &loci, &species);
  struct tree_result r;
  char message[256];
  progress_begin(&p, 1 + (long)s.bootstrap, "trees");
  const int built = build_tree(&in, &s, &r, message, sizeof message);
  progress_end(&p);
  if (!built) run_fail("%s: %s", opt.alignment.c_str(), message);

  write_newick(out[OUT_TREE].fp, &r, species.species > 0 ? species.names : aln.names);
  write_log(out[OUT_LOG].fp, &aln, &counts, &s, &r, &loci, &species);
  outputs_commit(out, 2);

  free_tree_result(&r);
  free_site_counts(&counts);
  free_locus_list(&loci);
  free_species_map(&species);
  free_alignment(&aln);
  free_Memory();
  return 0;
}
