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

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace tree_command {

/* The quartet scoring that the tree benchmark found best (README). */
enum { DEFAULT_QUARTET_RANK = 4 };
static const char *const DEFAULT_FLATTENING = "plain";
static const char *const DEFAULT_WEIGHT = "power";

static const char *const DEFAULT_STATISTIC = "robust";

// What the parser writes into and the run reads. The options are bound to these fields by
// reference, so the struct must stay at one address and outlive the parse. The initial values are
// also the defaults that the help shows, where an option captures them.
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
  // Kept so that the run can ask whether --block was typed: a typed --block 1 leaves block at 1,
  // the same as the default.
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
  // A count must use up the whole text, so 10x is refused, as are 0 and -5.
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
  // Only the text of the option is known at parse time, hence the 4; run_tree_command asks again
  // with the real number of taxa.
  return flatrank::tree_replicates_refused("--bootstrap", atol(text.c_str()), 4);
}

// Declared ahead because add_tree_command, which stands outside the namespace, calls it before its
// definition.
static int run_tree_command(const struct options *opt);

}  // namespace tree_command

// Registers the subcommand and hands back the function that runs it. Parsing only checks texts and
// fills the options; no alignment is read until the returned function is called.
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
  // The field's 0 lies outside the accepted range, so it can only mean that the option was not
  // given. The help therefore shows a written default in place of the 0.
  sub->add_option("--starts", opt->starts,
                  "addition orders the search starts from, each improved by subtree moves; the "
                  "heaviest tree is kept (the first the seed's order)")
      ->check(CLI::Range(1, 1000))
      ->default_str("4; 1 with local quartets, and for the replicates unless given");
  // The handle is kept because --every-replicate and --block mean nothing without replicates and
  // are made to need this option.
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
  // The handle goes to two places: the local one lets --loci exclude --block, the one in the
  // options lets read_groups see whether it was given.
  CLI::Option *const block = opt->block_option =
      sub->add_option("--block", opt->block,
                      "resample blocks of SITES consecutive sites; 1: single sites")
          ->type_name("SITES")
          ->needs(boot)
          ->check(CLI::Range(1L, LONG_MAX).description(""))
          ->capture_default_str();
  // Blocks of sites and whole loci are rival units of resampling, so the parser refuses the two
  // options together.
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
  // The function holds its own share of the options, which keeps them alive after this call
  // returns and until the command has run.
  return [opt]() { return tree_command::run_tree_command(opt.get()); };
}

namespace tree_command {

// Indexes into the output files; their order must match that of the suffixes in run_tree_command.
enum { TREE_OUT_TREE, TREE_OUT_LOG };

/* The loci and species of the options, for the taxa of aln. */
struct tree_groups {
  // What groups the sites and the taxa. The species map has to be released with free_groups once
  // neither the options, the leaf names nor the log need it.
  struct run_loci loci;
  struct species_map species;
};

/* The loci are --loci's, else the alignment's files' unless --block asks
 * for blocks. */
static void read_groups(const struct options *opt, const struct input_alignment *aln,
                        struct tree_groups *g) {
  struct io_error err;
  // Without a species file the map stays as initialised here, and the later tests of species > 0
  // then choose the taxa themselves as leaves.
  g->species = species_map();
  // The last argument is true when --block was not typed, which lets the alignment's own files
  // serve as loci. Typing --block 1 turns that off although the value equals the default.
  g->loci = loci_of_run(aln, opt->loci, opt->block_option->count() == 0);
  if (!opt->species.empty() && !read_species_file(opt->species.c_str(), aln->names.data(),
                                                  aln->aln.taxa(), &g->species, &err))
    run_fail("%s", err.text);
}

static void free_groups(struct tree_groups *g) {
  free_species_map(&g->species);
}

// Translates the checked texts into the library's options. The progress pointer is stored in the
// callback, so *p must live as long as the options are used. It need not be started yet, since
// nothing calls the callback before the tree is built.
static flatrank::TreeOptions options_of_command_line(const struct options *opt,
                                                     const struct tree_groups *g, int taxa,
                                                     struct progress *p) {
  flatrank::TreeOptions o;
  o.statistic = statistic_of(opt->statistic);
  o.rank = opt->rank;
  o.scaled = opt->flattening == "scaled";
  // Any text but z gives power; the parser has let through only these two.
  o.weight = opt->weight == "z" ? flatrank::QuartetWeight::z : flatrank::QuartetWeight::power;
  o.local = opt->quartets == "local";
  o.all = opt->quartets == "all";
  // The three words leave the count at 0 and are told apart by the two flags: auto sets neither,
  // while 5000 sets neither but gives the count 5000.
  o.quartets =
      opt->quartets == "auto" || o.all || o.local ? 0 : strtol(opt->quartets.c_str(), NULL, 10);
  o.seed = opt->seed;
  o.starts = opt->starts;
  o.bootstrap = opt->bootstrap;
  o.every_replicate = opt->every_replicate;
  o.block = opt->block;
  o.site_locus = g->loci.site_locus;
  if (g->species.species > 0) {
    // species_of has an entry for each individual of the alignment, names one for each species, so
    // the two ranges have different lengths. Both vectors stay empty without a species file.
    o.species_of.assign(g->species.species_of, g->species.species_of + taxa);
    o.species_names.assign(g->species.names, g->species.names + g->species.species);
  }
  o.threads = threads_wanted(opt->threads);
  o.tree_done = [p]() { progress_step(p); };
  return o;
}

static void write_command_log(FILE *fp, const struct options *opt,
                              const struct input_alignment *aln, const flatrank::TreeOptions &o,
                              const flatrank::TreeResult &r, const struct tree_groups *g,
                              const std::vector<std::string> &warnings,
                              const flatrank::TreeCheck &check) {
  // The log runs from settings and warnings through the alignment to the tree's and the check's
  // own lines. The time comes last so that it covers the check as well.
  log_start(fp);
  flatrank::TreeInputs inputs;
  inputs.loci = g->loci.file;
  inputs.loci_count = g->loci.count;
  if (!opt->species.empty()) {
    inputs.species = opt->species;
    inputs.species_count = g->species.species;
  }
  fputs(flatrank::tree_settings_log(o, inputs).c_str(), fp);
  log_setting(fp, "prefix", opt->prefix.c_str());
  for (const std::string &w : warnings) log_setting(fp, "warning", w.c_str());
  if (!opt->region.empty()) log_setting(fp, "genome region", opt->region.c_str());
  log_alignment(fp, aln);
  fputs(r.log.c_str(), fp);
  fputs(check.log.c_str(), fp);
  fprintf(fp, "time: %.3f s\n", run_elapsed());
}

/* The tree, the edges that the data contradict and, on short alignments,
 * what a quartet tree is worth. */
static void print_tree_verdict(FILE *fp, const flatrank::TreeResult &r,
                               const flatrank::TreeCheck &check) {
  fprintf(fp, "tree: %s\n", r.newick.c_str());
  fputs(flatrank::verdict_text(check.contradicted, r.edges).c_str(), fp);
  fputs(flatrank::short_alignment_note(r.median_sites).c_str(), fp);
}

// Runs the command from reading to verdict. Both outputs are prepared before the alignment is read
// and committed together only after the tree, its check and the log are done. The verdict and the
// warnings reach the screen after that commit.
static int run_tree_command(const struct options *opt) {
  const char *const suffixes[] = {".tree.nwk", ".log"};
  struct output_file out[2];
  outputs_prepare(out, opt->prefix, suffixes, 2, opt->force);

  struct input_alignment aln = read_input_alignment(&opt->alignment, opt->region);
  // The parser could assume only four taxa; the alignment now gives the number that counts.
  const std::string refused =
      flatrank::tree_replicates_refused("--bootstrap", opt->bootstrap, aln.aln.taxa());
  if (!refused.empty()) run_fail("%s", refused.c_str());
  struct tree_groups g;
  read_groups(opt, &aln, &g);
  /* The leaves are the species where a species file names them. */
  char *const *const leaves = g.species.species > 0 ? g.species.names : aln.names.data();
  // Must follow the same choice as leaves, because the two describe one array: the species names
  // or the taxa.
  const int leaf_count = g.species.species > 0 ? g.species.species : aln.aln.taxa();
  // The outgroup is looked up among the leaves, so with a species file it is given in species, not
  // individuals.
  const std::vector<char> outgroup =
      outgroup_taxa(opt->outgroup, leaves, leaf_count, opt->alignment.path.c_str());
  struct progress p;
  // Takes the number of taxa, not leaf_count: the species assignment is read for every individual.
  const flatrank::TreeOptions o = options_of_command_line(opt, &g, aln.aln.taxa(), &p);
  const std::string price = flatrank::species_pooling(o);
  // Printed before the progress display starts, so that the two do not mix on standard error.
  if (!price.empty()) fprintf(stderr, "flatrank tree: %s\n", price.c_str());
  // One step for the tree and one for each replicate: --bootstrap 100 gives 101. The cast comes
  // before the sum because the option accepts INT_MAX, to which an int could not add 1.
  progress_begin(&p, 1 + (long)o.bootstrap, "trees");
  flatrank::TreeResult r;
  try {
    r = flatrank::tree(aln.aln, o);
  } catch (const flatrank::Error &e) {
    // The display is closed on this path too, so that the error message starts clear of it.
    progress_end(&p);
    run_fail("%s: %s", opt->alignment.path.c_str(), e.what());
  }
  progress_end(&p);

  // Starts with one empty slot, which rooted_newick may fill with a warning; slots left empty are
  // dropped below.
  std::vector<std::string> warnings(1);
  // Only the file gets the rooted form; the verdict prints r.newick as built. The rooted string is
  // a temporary that lasts until the end of this statement, long enough for fprintf to read it.
  fprintf(out[TREE_OUT_TREE].fp, "%s\n",
          outgroup.empty()
              ? r.newick.c_str()
              : rooted_newick(r, outgroup, opt->outgroup, leaves, &warnings[0]).c_str());
  warnings.push_back(flatrank::single_locus_warning("--loci", o.bootstrap, g.loci.count,
                                                    flatrank::Replicated::trees));
  // The single-locus warning may be empty as well, and an empty text must reach neither the log
  // nor the screen.
  warnings.erase(std::remove(warnings.begin(), warnings.end(), std::string()), warnings.end());
  /* Nothing reads the alignment's codes after the tree but the check's
   * stretch: they are freed before its solves, as score frees them. */
  const flatrank::Stretch whole(aln.aln, 0, aln.aln.sites(), false, false);
  // Has to come after the stretch is built, which reads the codes. The alignment itself is still
  // used below, by the check, the log and the warnings.
  aln.aln.free_codes();
  const flatrank::TreeCheck check =
      flatrank::check_tree(aln.aln, whole, r, o.species_of, o.threads);
  // Written before the commit, since the log is one of the two files committed.
  write_command_log(out[TREE_OUT_LOG].fp, opt, &aln, o, r, &g, warnings, check);
  outputs_commit(out, 2);
  print_tree_verdict(stderr, r, check);
  free_groups(&g);
  /* Warned of once the run has succeeded: a failure stays one line. */
  warn_of_alignment(&aln);
  for (const std::string &w : warnings) warn(w);
  return 0;
}

}  // namespace tree_command
