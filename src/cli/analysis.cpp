/* The alignment in the core's tables and the scores through its one seam. */
#include "analysis.h"

#include <stdlib.h>

#include "commands.h"
#include "flatBinary.h"
#include "flatrank.h"
#include "run.h"

/* The core's base codes: 0-3 bases, 4 gap, 5-14 ambiguity codes, 15
 * undetermined. */
enum { CODE_GAP = 4, CODE_UNDETERMINED = 15 };

static int drops_site(int code) { return code == CODE_GAP || code == CODE_UNDETERMINED; }

/* Tables are tab-separated, one row a line: a name holding a tab or
 * another control character would shift or break its row. */
static void check_names_fit_tables(const char *path, const struct alignment *aln) {
  for (int t = 0; t < aln->taxa; t++)
    for (const char *c = aln->names[t]; *c; c++)
      if ((unsigned char)*c < 0x20 || *c == 0x7f)
        run_fail("%s: the name of taxon %d holds a tab or another control character, which "
                 "the output tables cannot hold",
                 path, t + 1);
}

void read_input_alignment(const char *path, struct alignment *aln) {
  struct io_error err;
  if (!read_alignment(path, alignment_names(), aln, &err)) run_fail("%s", err.text);
  check_names_fit_tables(path, aln);
}

void load_alignment(struct alignment *aln, int block, int score_rank) {
  nseq = aln->taxa;
  nsite = aln->sites;
  blocksize = block;
  rank = score_rank;
  nfit = 16;
  nints = nseq / nfit + 1;
  if (!MemAlloc()) run_fail("can't allocate memory for the alignment");
  transfer(aln->rows, ppBase_full, 0, nsite);
  free_alignment_rows(aln);
}

/* FNV-1a over the codes, row by row. */
static unsigned long long codes_digest(void) {
  unsigned long long h = 14695981039346656037ull;
  for (int t = 0; t < nseq; t++)
    for (int s = 0; s < nsite; s++) h = (h ^ ppBase_full[t][s]) * 1099511628211ull;
  return h;
}

void count_sites(struct site_counts *c) {
  c->digest = codes_digest();
  c->gap_free = 0;
  c->ambiguous = 0;
  c->dropping = (int *)calloc((size_t)nseq, sizeof *c->dropping);
  if (!c->dropping) run_fail("can't allocate memory for the site counts");
  for (int s = 0; s < nsite; s++) {
    int dropped = 0;
    int ambiguous = 0;
    for (int t = 0; t < nseq; t++) {
      const int code = ppBase_full[t][s];
      if (drops_site(code)) {
        c->dropping[t]++;
        dropped = 1;
      } else if (code > 3) {
        ambiguous = 1;
      }
    }
    if (!dropped) {
      c->gap_free++;
      c->ambiguous += ambiguous;
    }
  }
}

void free_site_counts(struct site_counts *c) {
  free(c->dropping);
  c->dropping = NULL;
}

unsigned int *split_masks(const struct split_list *list) {
  const size_t words = (size_t)list->count * (size_t)nints;
  unsigned int *const masks = (unsigned int *)calloc(words ? words : 1, sizeof *masks);
  if (!masks) run_fail("can't allocate memory for the split masks");
  for (int i = 0; i < list->count; i++) {
    unsigned int *const mask = masks + (size_t)i * (size_t)nints;
    const struct split *const sp = &list->splits[i];
    for (int k = 0; k < sp->size; k++) {
      const int t = sp->taxa[k];
      mask[t / nfit] |= 3u << (2 * (t % nfit));
    }
  }
  return masks;
}

void prepare_whole_alignment(const char *path) {
  ppBase = ppBase_full;
  compress_stretch();
  if (num_no_gaps == 0) run_fail("%s: no site is free of gaps and undetermined bases", path);
  Data_Bin();
}

void score_window(int first, int min_sites, const unsigned int *masks, int count,
                  struct window_result *w, double *scores,
                  void (*more)(const struct window_result *w, void *ctx), void *ctx) {
  copy_window(first);
  compress_stretch();
  w->first = first;
  w->sites = num_no_gaps;
  w->constant = num_const;
  w->scored = num_no_gaps >= min_sites;
  if (!w->scored) return;
  Data_Bin();
  for (int i = 0; i < count; i++) scores[i] = split_score(masks + (size_t)i * (size_t)nints);
  if (more) more(w, ctx);
  free_Memory_bin();
}
