/* The bootstrap options of score and windows, and their replicate scores. */
#include <errno.h>
#include <stdlib.h>

#include "bootstrap_options.h"
#include "flatrank.h"
#include "run.h"
#include "runlog.h"

void add_bootstrap_options(CLI::App *sub, struct bootstrap_plan *plan, const char *where) {
  plan->replicates = 0;
  plan->seed = 1;
  plan->block = 1;
  const std::string what = std::string("B replicates that resample the gap-free sites ") + where +
                           " with replacement: each split's interval and, with --nni, each "
                           "edge's support";
  CLI::Option *b =
      sub->add_option("--bootstrap", plan->replicates, what)->check(CLI::Range(2, 1 << 30));
  /* Checked here: the option's own conversion takes -1 as 2^64 - 1 and
   * makes larger numbers 2^64 - 1. */
  const CLI::Validator digits(
      [](std::string &text) {
        errno = 0;
        const bool whole =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (whole) strtoull(text.c_str(), nullptr, 10);
        return whole && errno != ERANGE
                   ? std::string()
                   : "the seed is a whole number from 0 to 2^64-1, not " + text;
      },
      "UINT64");
  sub->add_option("--seed", plan->seed, "the seed of the replicates' draws")
      ->needs(b)
      ->check(digits)
      ->capture_default_str();
  sub->add_option("--block", plan->block,
                  "resample blocks of L consecutive gap-free sites; 1: single sites")
      ->needs(b)
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

void log_bootstrap(FILE *fp, const struct bootstrap_plan *plan) {
  if (plan->replicates == 0) return;
  log_setting_int(fp, "bootstrap replicates", plan->replicates);
  fprintf(fp, "seed: %llu\n", (unsigned long long)plan->seed);
  log_setting_int(fp, "block", plan->block);
}

std::vector<int> block_site_patterns(const struct bootstrap_plan *plan, int first, int length) {
  if (plan->block == 1) return std::vector<int>();
  return stretch_site_patterns(first, length);
}

void bootstrap_stretch(const struct bootstrap_plan *plan, int first, std::vector<int> *site_pattern,
                       const unsigned int *masks, int count,
                       void (*done)(int i, const double *scores, void *ctx), void *ctx) {
  struct replicate_draws d;
  if (!begin_replicate_draws(plan, (uint64_t)first, site_pattern, KEPT_COUNTS_BYTES, &d))
    run_fail("the sites of the stretch at site %d do not match its patterns", first + 1);
  std::vector<double> scores((size_t)plan->replicates);
  for (int i = 0; i < count; i++) {
    replicate_split_scores(&d, masks + (size_t)i * (size_t)nints, scores.data());
    done(i, scores.data(), ctx);
  }
}

int needs_replicates(const struct split *sp) { return sp->role != ROLE_LISTED; }

std::vector<int> split_alternatives(const struct split_list *list, int i) {
  std::vector<int> out;
  if (list->splits[i].role != ROLE_TREE) return out;
  for (int j = 0; j < list->count; j++) {
    const struct split *const alt = &list->splits[j];
    if (alt->role == ROLE_ALTERNATIVE && alt->edge == list->splits[i].edge) out.push_back(j);
  }
  return out;
}

void edge_supports(const struct split_list *list, const double *replicates, int B,
                   std::vector<double> *support, std::vector<int> *has) {
  support->assign((size_t)list->count, 0.0);
  has->assign((size_t)list->count, 0);
  for (int i = 0; i < list->count; i++) {
    std::vector<const double *> alternatives;
    for (const int j : split_alternatives(list, i))
      alternatives.push_back(replicates + (size_t)j * (size_t)B);
    if (alternatives.empty()) continue;
    (*support)[(size_t)i] = edge_support(replicates + (size_t)i * (size_t)B, alternatives, B);
    (*has)[(size_t)i] = 1;
  }
}
