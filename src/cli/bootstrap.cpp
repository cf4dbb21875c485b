/* The bootstrap options of score and windows, the bootstrap of a stretch's
 * splits with the support of tree edges, and the window table's cells. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "bootstrap_options.h"
#include "flatrank.h"
#include "run.h"
#include "runlog.h"
#include "split_input.h"
#include "threaded_scoring.h"

/* The bytes this process may yet take: the memory that the machine has
 * free for it, or less under an address-space limit. */
static double memory_available(void) {
  double bytes = (double)sysconf(_SC_AVPHYS_PAGES) * (double)sysconf(_SC_PAGESIZE);
  FILE *const info = fopen("/proc/meminfo", "r");
  if (info) {
    char line[128];
    unsigned long long kib;
    while (fgets(line, sizeof line, info))
      if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1) bytes = 1024.0 * (double)kib;
    fclose(info);
  }
  struct rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY && (double)as.rlim_cur < bytes)
    bytes = (double)as.rlim_cur;
  return bytes;
}

std::string replicates_refused(long replicates, double bytes_each, const char *what) {
  const double needed = (double)replicates * bytes_each;
  const double available = memory_available();
  if (needed <= available) return "";
  char text[256];
  snprintf(text, sizeof text,
           "--bootstrap %ld needs at least %.1f GiB for %s, more than the %.1f GiB of memory "
           "available to this process",
           replicates, needed / (1 << 30), what, available / (1 << 30));
  return text;
}

/* A replicate keeps a score of each split, and the split being resampled
 * holds every replicate's score while it is summarised. */
static const double BYTES_PER_REPLICATE = 2 * sizeof(double);

void add_bootstrap_options(CLI::App *sub, struct bootstrap_plan *plan, const char *where) {
  plan->replicates = 0;
  plan->seed = 1;
  plan->block = 1;
  const std::string what = std::string("B replicates that resample the gap-free sites ") + where +
                           " with replacement: each split's interval and, with --nni, each "
                           "edge's support";
  const CLI::Validator room(
      [](std::string &text) {
        return replicates_refused(atol(text.c_str()), BYTES_PER_REPLICATE,
                                  "the replicate scores of one split");
      },
      "");
  CLI::Option *b = sub->add_option("--bootstrap", plan->replicates, what)
                       ->check(CLI::Range(2, 1 << 30))
                       ->check(room);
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

/* The alternatives of split i of list when it is a tree split: the
 * numbers of the splits of its edge's interchanges (none otherwise). */
static std::vector<int> split_alternatives(const struct split_list *list, int i) {
  std::vector<int> out;
  if (list->splits[i].role != ROLE_TREE) return out;
  for (int j = 0; j < list->count; j++) {
    const struct split *const alt = &list->splits[j];
    if (alt->role == ROLE_ALTERNATIVE && alt->edge == list->splits[i].edge) out.push_back(j);
  }
  return out;
}

/* The bootstrap of a stretch's splits while they are scored: each split's
 * replicate scores summarised as they come, kept only where a support
 * needs them.  Splits write only their own slots, so that they may be
 * scored side by side. */
struct split_replicates {
  struct replicate_draws draws;
  const struct split_list *list;
  std::vector<double> kept; /* B per split */
  struct stretch_bootstrap *out;
};

static void begin_split_replicates(const struct bootstrap_plan *plan, int first,
                                   std::vector<int> *site_pattern, const struct split_list *list,
                                   struct stretch_bootstrap *out, struct split_replicates *sr) {
  if (!begin_replicate_draws(plan, (uint64_t)first, site_pattern, KEPT_COUNTS_BYTES, &sr->draws))
    run_fail("the sites of the stretch at site %d do not match its patterns", first + 1);
  const size_t count = (size_t)list->count;
  sr->list = list;
  sr->out = out;
  sr->kept.assign(count * (size_t)plan->replicates, 0.0);
  out->summary.assign(count, replicate_summary());
  out->support.assign(count, 0.0);
  out->has_support.assign(count, 0);
}

/* Split i of the list, whose mask is mask. */
static void take_split_replicates(int i, const unsigned int *mask, void *ctx) {
  struct split_replicates *const sr = (struct split_replicates *)ctx;
  const int B = sr->draws.plan->replicates;
  std::vector<double> scores((size_t)B);
  replicate_split_scores(&sr->draws, mask, scores.data());
  summarise_replicates(scores.data(), B, &sr->out->summary[(size_t)i]);
  if (sr->list->splits[i].role != ROLE_LISTED)
    std::copy(scores.begin(), scores.end(), sr->kept.begin() + (ptrdiff_t)i * B);
}

/* Each tree split's support from the kept replicate scores. */
static void set_supports(const struct split_replicates *sr) {
  const struct split_list *const list = sr->list;
  const int B = sr->draws.plan->replicates;
  for (int i = 0; i < list->count; i++) {
    std::vector<const double *> alternatives;
    for (const int j : split_alternatives(list, i))
      alternatives.push_back(sr->kept.data() + (size_t)j * (size_t)B);
    if (alternatives.empty()) continue;
    sr->out->support[(size_t)i] = edge_support(sr->kept.data() + (size_t)i * (size_t)B, alternatives, B);
    sr->out->has_support[(size_t)i] = 1;
  }
}

void bootstrap_splits(const struct bootstrap_plan *plan, int first, std::vector<int> *site_pattern,
                      const struct split_list *list, const unsigned int *masks,
                      struct stretch_bootstrap *out) {
  struct split_replicates sr;
  begin_split_replicates(plan, first, site_pattern, list, out, &sr);
  for (int i = 0; i < list->count; i++)
    take_split_replicates(i, masks + (size_t)i * (size_t)nints, &sr);
  set_supports(&sr);
}

/* The splits of a part of the list: the workers count them from begin. */
struct part_replicates {
  struct split_replicates *sr;
  long begin;
};

static void take_part_replicates(int i, const unsigned int *mask, void *ctx) {
  const struct part_replicates *const part = (const struct part_replicates *)ctx;
  take_split_replicates((int)(part->begin + i), mask, part->sr);
}

void bootstrap_splits_threaded(const struct bootstrap_plan *plan, int first,
                               std::vector<int> *site_pattern, const struct split_list *list,
                               long begin, long end, const unsigned int *masks, int threads,
                               struct stretch_bootstrap *out) {
  struct split_replicates sr;
  begin_split_replicates(plan, first, site_pattern, list, out, &sr);
  struct part_replicates part = {&sr, begin};
  for_splits_threaded(masks + (size_t)begin * (size_t)nints, (int)(end - begin), threads,
                      "splits resampled", take_part_replicates, &part);
  set_supports(&sr);
}

void begin_window_bootstraps(const struct bootstrap_plan *plan, int size, int first, int step,
                             int windows, const struct split_list *list,
                             const unsigned int *masks, struct window_bootstraps *wb) {
  wb->plan = plan;
  wb->size = size;
  wb->first = first;
  wb->step = step;
  wb->list = list;
  wb->masks = masks;
  wb->window.assign((size_t)windows, stretch_bootstrap());
}

void bootstrap_window(const struct window_result *w, void *ctx) {
  struct window_bootstraps *const wb = (struct window_bootstraps *)ctx;
  const size_t k = (size_t)((w->first - wb->first) / wb->step);
  std::vector<int> site_pattern = block_site_patterns(wb->plan, w->first, wb->size);
  bootstrap_splits(wb->plan, w->first, &site_pattern, wb->list, wb->masks, &wb->window[k]);
}

void write_window_bootstrap_header(struct table *t, const struct split_list *list,
                                   char *const *names) {
  for (int i = 0; i < list->count; i++)
    for (const char *suffix : {":boot_low", ":boot_high"})
      table_text(t, (split_taxa_text(&list->splits[i], names) + suffix).c_str());
  for (int i = 0; i < list->count; i++)
    if (!split_alternatives(list, i).empty())
      table_text(t, (split_taxa_text(&list->splits[i], names) + ":support").c_str());
}

static void number_or_na(struct table *t, bool known, double value) {
  if (known)
    table_number(t, value);
  else
    table_na(t);
}

void write_window_bootstrap_cells(struct table *t, const struct window_bootstraps *wb, size_t k) {
  const struct stretch_bootstrap *const b = &wb->window[k];
  const bool scored = !b->summary.empty();
  for (int i = 0; i < wb->list->count; i++) {
    number_or_na(t, scored, scored ? b->summary[(size_t)i].low : 0.0);
    number_or_na(t, scored, scored ? b->summary[(size_t)i].high : 0.0);
  }
  for (int i = 0; i < wb->list->count; i++)
    if (!split_alternatives(wb->list, i).empty())
      number_or_na(t, scored, scored ? b->support[(size_t)i] : 0.0);
}
