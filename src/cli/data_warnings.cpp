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
static std::string causes_text(const struct alignment *aln, const struct site_counts *c,
                               int dropped) {
  std::vector<int> order;
  for (int t = 0; t < aln->taxa; t++)
    if (c->dropping[t] > 0) order.push_back(t);
  std::stable_sort(order.begin(), order.end(),
                   [c](int a, int b) { return c->dropping[a] > c->dropping[b]; });
  size_t causes = 0;
  while (causes < order.size() && c->dropping[order[causes]] >= CAUSE_SHARE * dropped) causes++;
  std::string text = causes ? "most for " : "spread over many taxa, the most for ";
  const size_t named = std::min(std::max(causes, (size_t)1), (size_t)CAUSES_NAMED);
  for (size_t i = 0; i < named; i++) {
    char part[64];
    snprintf(part, sizeof part, " (%d site%s, %.1f%% of all)", c->dropping[order[i]],
             c->dropping[order[i]] == 1 ? "" : "s", 100.0 * c->dropping[order[i]] / aln->sites);
    text += (i ? ", " : "") + std::string(aln->names[order[i]]) + part;
  }
  if (causes > named) text += " and " + std::to_string(causes - named) + " more";
  return text;
}

std::string dropped_sites_warning(const struct alignment *aln, const struct site_counts *c) {
  const int dropped = aln->sites - c->gap_free;
  /* Without a gap-free site the run says so itself. */
  if (c->gap_free == 0 || dropped <= DROPPED_SHARE_WARNED * aln->sites) return "";
  char head[256];
  snprintf(head, sizeof head,
           "%.1f%% of the %d sites (%d) are dropped for gaps or undetermined bases, leaving %d "
           "gap-free; ",
           100.0 * dropped / aln->sites, aln->sites, dropped, c->gap_free);
  return head + causes_text(aln, c, dropped);
}

void warn(const std::string &text) {
  if (text.empty()) return;
  fflush(stdout);
  fprintf(stderr, "flatrank %s: warning: %s\n", run_command(), text.c_str());
}

void warn_of_dropped_sites(const char *path, const struct alignment *aln,
                           const struct site_counts *c) {
  const std::string text = dropped_sites_warning(aln, c);
  if (!text.empty()) warn(std::string(path) + ": " + text);
}
