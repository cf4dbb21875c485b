/* flatrank tree: the tree of the alignment's taxa built from quartet
 * flattenings, with bootstrap support on its edges when asked. */
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "analysis.h"
#include "commands.h"
#include "data_warnings.h"
#include "outgroup.h"
#include "outputs.h"
#include "progress.h"
#include "run.h"
#include "runlog.h"
#include "threads_option.h"

static struct {
  std::string alignment;
  int rank = 4;
  std::string quartets = "all";
  uint64_t seed = 1;
  int bootstrap = 0;
  std::string threads;
  std::string prefix = "flatrank";
  bool force = false;
  std::string outgroup; /* empty: the tree as it is built */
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
      "PREFIX.tree.nwk and PREFIX.log.");
  add_alignment_argument(sub, &opt.alignment);
  sub->add_option("--rank", opt.rank, "singular values the quartet scores leave out")
      ->check(CLI::Range(1, 15))
      ->capture_default_str();
  sub->add_option("--quartets", opt.quartets,
                  "all quartets, or a count of them drawn with the seed")
      ->check(CLI::Validator(check_quartets, "all|N"))
      ->capture_default_str();
  sub->add_option("--seed", opt.seed,
                  "seed of the quartets drawn, the addition order and the replicates")
      ->check(CLI::Validator(check_seed, ""))
      ->capture_default_str();
  sub->add_option("--bootstrap", opt.bootstrap,
                  "replicates on resampled sites; each internal edge gets the share that "
                  "holds its split")
      ->check(CLI::Range(0, INT_MAX).description(""))
      ->capture_default_str();
  add_threads_option(sub, &opt.threads);
  add_output_options(sub, &opt.prefix, &opt.force);
  add_outgroup_option(sub, &opt.outgroup);
}

enum { OUT_TREE, OUT_LOG };

static flatrank::TreeOptions options_of_command_line(struct progress *p) {
  flatrank::TreeOptions o;
  o.rank = opt.rank;
  o.quartets = opt.quartets == "all" ? 0 : strtol(opt.quartets.c_str(), NULL, 10);
  o.seed = opt.seed;
  o.bootstrap = opt.bootstrap;
  o.threads = threads_wanted(opt.threads);
  o.tree_done = [p]() { progress_step(p); };
  return o;
}

static void write_log(FILE *fp, const struct input_alignment *aln, const flatrank::TreeOptions &o,
                      const flatrank::TreeResult &r) {
  log_start(fp);
  log_setting(fp, "subcommand", "tree");
  log_setting_int(fp, "rank", o.rank);
  log_setting(fp, "quartets", opt.quartets.c_str());
  fprintf(fp, "seed: %llu\n", (unsigned long long)o.seed);
  log_setting_int(fp, "bootstrap", o.bootstrap);
  log_setting_int(fp, "threads", o.threads);
  log_setting(fp, "prefix", opt.prefix.c_str());
  log_alignment(fp, aln);
  fputs(r.log.c_str(), fp);
  fprintf(fp, "time: %.3f s\n", run_elapsed());
}

int run_tree_command(void) {
  const char *const suffixes[] = {".tree.nwk", ".log"};
  struct output_file out[2];
  outputs_prepare(out, opt.prefix, suffixes, 2, opt.force);

  const struct input_alignment aln = read_input_alignment(opt.alignment.c_str());
  const std::vector<char> outgroup =
      outgroup_taxa(opt.outgroup, aln.names.data(), aln.aln.taxa(), opt.alignment.c_str());
  struct progress p;
  const flatrank::TreeOptions o = options_of_command_line(&p);
  progress_begin(&p, 1 + (long)o.bootstrap, "trees");
  flatrank::TreeResult r;
  try {
    r = flatrank::tree(aln.aln, o);
  } catch (const flatrank::Error &e) {
    progress_end(&p);
    run_fail("%s: %s", opt.alignment.c_str(), e.what());
  }
  progress_end(&p);

  fprintf(out[OUT_TREE].fp, "%s\n",
          outgroup.empty() ? r.newick.c_str()
                           : rooted_newick(r, outgroup, opt.outgroup, aln.names.data()).c_str());
  write_log(out[OUT_LOG].fp, &aln, o, r);
  outputs_commit(out, 2);
  /* Warned of once the run has succeeded: a failure stays one line. */
  warn_of_dropped_sites(&aln);
  return 0;
}
