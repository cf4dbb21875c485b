#include "flatrank.h"

enum { GAP = 4, UNDETERMINED = 15, DONE = 99 };

static int excluded(int code) { return code == GAP || code == UNDETERMINED; }

static int site_gap_free(int site) {
  for (int r = 0; r < nseq; r++)
    if (excluded(ppBase[r][site])) return 0;
  return 1;
}

static int first_gap_free_site(void) {
  int s = 0;
  while (s < blocksize && !site_gap_free(s)) s++;
  return s;
}

static int matches_pattern(int site, int p) {
  for (int r = 0; r < nseq; r++)
    if (ppBase[r][site] != ppBase_unique[r][p]) return 0;
  return 1;
}

/* Site i opens pattern p: copy it, then gather every later site equal to
 * it.  The pass of the first pattern also marks every later site that has
 * a gap; after it, a site that is not marked is known to be gap-free, and
 * a marked one can match no pattern, so neither is looked at again. */
static void collect_pattern(int i, int p) {
  for (int r = 0; r < nseq; r++) ppBase_unique[r][p] = ppBase[r][i];
  site_counter[p] = 1;
  ppBase[0][i] = DONE;
  for (int k = i + 1; k < blocksize; k++) {
    if (ppBase[0][k] == DONE) continue;
    if (matches_pattern(k, p)) {
      site_counter[p]++;
      ppBase[0][k] = DONE;
    } else if (p == 0 && !site_gap_free(k)) {
      ppBase[0][k] = DONE;
    }
  }
}

static int pattern_constant(int p) {
  for (int r = 1; r < nseq; r++)
    if (ppBase_unique[r][p] != ppBase_unique[0][p]) return 0;
  return 1;
}

void unique_sites(void) {
  num_unique = 0;
  num_no_gaps = 0;
  num_const = 0;
  for (int i = 0; i < blocksize; i++) site_counter[i] = 0;

  int patterns = 0;
  for (int i = first_gap_free_site(); i < blocksize; i++) {
    const int code = ppBase[0][i];
    if (code == DONE || excluded(code)) continue;
    collect_pattern(i, patterns);
    patterns++;
  }
  num_unique = patterns;

  for (int p = 0; p < num_unique; p++) {
    num_no_gaps += site_counter[p];
    if (pattern_constant(p)) num_const += site_counter[p];
  }
}
