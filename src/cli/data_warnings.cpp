/* Warnings on thin data. */
#include "data_warnings.h"

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "run.h"

/* Taxa named as causes at most, and the share of the dropped sites that a
 * taxon must drop to be named. */
enum { CAUSES_NAMED = 3 };
#define CAUSE_SHARE 0.10

/* The taxa that drop at least the cause share of the dropped sites, most
 * first; when none does, the one that drops the most. */
static std::string causes_text(const struct input_alignment *in, int dropped) {
  const std::vector<int> &dropping = in->counts.dropping;
  std::vector<int> order;
  for (size_t t = 0; t < dropping.size(); t++)
    if (dropping[t] > 0) order.push_back((int)t);
  std::stable_sort(order.begin(), order.end(),
                   [&dropping](int a, int b) { return dropping[(size_t)a] > dropping[(size_t)b]; });
  size_t causes = 0;
  while (causes < order.size() && dropping[(size_t)order[causes]] >= CAUSE_SHARE * dropped)
    causes++;
  std::string text = causes ? "most for " : "spread over many taxa, the most for ";
  const size_t named = std::min(std::max(causes, (size_t)1), (size_t)CAUSES_NAMED);
  for (size_t i = 0; i < named; i++) {
    char part[64];
    const int n = dropping[(size_t)order[i]];
    snprintf(part, sizeof part, " (%d site%s, %.1f%% of all)", n, n == 1 ? "" : "s",
             100.0 * n / in->aln.sites());
    text += (i ? ", " : "") + std::string(in->names[(size_t)order[i]]) + part;
  }
  if (causes > named) text += " and " + std::to_string(causes - named) + " more";
  return text;
}

std::string dropped_sites_warning(const struct input_alignment *in) {
  const int sites = in->aln.sites(), gap_free = in->counts.gap_free;
  const int dropped = sites - gap_free;
  /* Without a gap-free site the run says so itself. */
  if (gap_free == 0 || dropped <= DROPPED_SHARE_WARNED * sites) return "";
  char head[256];
  snprintf(head, sizeof head,
           "%.1f%% of the %d sites (%d) are dropped for gaps or undetermined bases, leaving %d "
           "gap-free; ",
           100.0 * dropped / sites, sites, dropped, gap_free);
  return head + causes_text(in, dropped);
}

void warn(const std::string &text) {
  if (text.empty()) return;
  fflush(stdout);
  fprintf(stderr, "flatrank %s: warning: %s\n", run_command(), text.c_str());
}

void warn_of_dropped_sites(const struct input_alignment *in) {
  const std::string text = dropped_sites_warning(in);
  if (!text.empty()) warn(in->path + ": " + text);
}

std::string variant_sites_warning(const struct input_alignment *in) {
  if (!in->aln.variant_sites_only()) return "";
  return in->path +
         ": the VCF holds variant sites only (no record of an invariant site): the constant "
         "sites are missing, so the scores measure the splits of the variable sites alone, not "
         "of the alignment; an all-sites VCF (a record at every position) gives the alignment's "
         "scores";
}
