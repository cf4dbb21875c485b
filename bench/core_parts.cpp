/* The scoring core's own costs on one alignment, before any solve: the
 * compression of its sites beside a plain hash count of the same sites,
 * the packing, and the build of each split's flattening matrix, each with
 * its time and the memory it adds.  Driven by bench/core_speed.py, which
 * builds it against each tree it compares; never a test.
 *
 *     core_parts INFILE SPLITSFILE [--repeats R]
 *
 * Prints one "name value" line per measure: seconds are medians of R runs
 * (the hash count and the compression alternate), bytes per cell the
 * largest rise of the resident size over the size before the step. */
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flatrank.h"
#include "classic_infile.h"
#include "main_internal.h"
#include "svdlib.h"

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

/* A field of /proc/self/status in bytes (VmRSS, VmHWM). */
static long status_bytes(const char *field) {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, field, n) && line[n] == ':') kb = atol(line + n + 1);
  fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

/* Starts a step: the heap's free memory given back, and the peak resident
 * size reset to the current one, which is returned. */
static long begin_step(void) {
  malloc_trim(0);
  FILE *f = fopen("/proc/self/clear_refs", "w");
  if (f) {
    fputs("5", f);
    fclose(f);
  }
  return status_bytes("VmRSS");
}

/* How far the resident size rose above before since begin_step. */
static long step_bytes(long before) { return status_bytes("VmHWM") - before; }

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/* The floor of any hashed compression: every code of the sites read once,
 * row by row a chunk of sites at a time and packed four bits a taxon into
 * words, each site's words mixed into a 64-bit hash, and the hashes
 * counted in an open-addressed table that doubles at half full (its
 * slots in the order of their hashes' highest bits, so that doubling
 * reads and writes them nearly in order).  Columns
 * are never compared and no pattern is kept.  Returns the distinct
 * hashes. */
enum { REF_CHUNK = 4096 };

struct hash_slot {
  uint64_t hash;
  long count; /* 0: empty */
};

struct hash_counts {
  struct hash_slot *slot;
  int bits; /* 2^bits slots, a hash's home the highest bits */
  size_t used;
};

/* Twice the slots, read in order and written nearly in order. */
static void grow_counts(struct hash_counts *c) {
  const int bits = c->slot ? c->bits + 1 : 12;
  const size_t mask = ((size_t)1 << bits) - 1;
  struct hash_slot *const slot = (struct hash_slot *)calloc(mask + 1, sizeof *slot);
  for (size_t i = 0; c->slot && i < (size_t)1 << c->bits; i++)
    if (c->slot[i].count) {
      size_t j = (size_t)(c->slot[i].hash >> (64 - bits));
      while (slot[j].count) j = (j + 1) & mask;
      slot[j] = c->slot[i];
    }
  free(c->slot);
  c->slot = slot;
  c->bits = bits;
}

static void count_hash(struct hash_counts *c, uint64_t h) {
  const size_t mask = ((size_t)1 << c->bits) - 1;
  size_t j = (size_t)(h >> (64 - c->bits));
  for (; c->slot[j].count; j = (j + 1) & mask)
    if (c->slot[j].hash == h) {
      c->slot[j].count++;
      return;
    }
  c->slot[j].hash = h;
  c->slot[j].count = 1;
  if (2 * ++c->used > mask + 1) grow_counts(c);
}

/* A 64-bit finaliser: every bit of x moves every bit of the result. */
static uint64_t mix(uint64_t x) {
  x = (x ^ x >> 30) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ x >> 27) * 0x94D049BB133111EBull;
  return x ^ x >> 31;
}

static long hash_count(const struct site_table *t) {
  const int words = (t->taxa + 15) / 16;
  std::vector<uint64_t> key((size_t)words * REF_CHUNK);
  struct hash_counts c = {NULL, 0, 0};
  grow_counts(&c);
  for (int from = 0; from < t->sites; from += REF_CHUNK) {
    const int n = std::min((int)REF_CHUNK, t->sites - from);
    std::fill(key.begin(), key.end(), 0);
    for (int r = 0; r < t->taxa; r++) {
      uint64_t *const k = &key[(size_t)(r / 16) * REF_CHUNK];
      const site_code *const row = t->row[r] + from;
      const int shift = 4 * (r % 16);
      for (int s = 0; s < n; s++) k[s] |= (uint64_t)row[s] << shift;
    }
    for (int s = 0; s < n; s++) {
      uint64_t h = 0;
      for (int w = 0; w < words; w++) h = mix(h ^ mix(key[(size_t)w * REF_CHUNK + s]));
      count_hash(&c, h);
    }
  }
  free(c.slot);
  return (long)c.used;
}

/* The splits of a splitsfile in its classic layout, as masks of words words. */
static std::vector<std::vector<unsigned int>> read_split_masks(const char *path, int words) {
  std::vector<std::vector<unsigned int>> masks;
  FILE *f = fopen(path, "r");
  int n = 0;
  if (!f || fscanf(f, "%d", &n) != 1) return masks;
  for (int i = 0; i < n; i++) {
    int k = 0;
    if (fscanf(f, "%d", &k) != 1) break;
    std::vector<unsigned int> mask((size_t)words, 0);
    for (int j = 0; j < k; j++) {
      int t = 0;
      if (fscanf(f, "%d", &t) != 1) break;
      mask[(size_t)((t - 1) / 16)] ^= 3u << (2 * ((t - 1) % 16));
    }
    masks.push_back(mask);
  }
  fclose(f);
  return masks;
}

/* Times of the hash count and the compression, alternately, and of the
 * packing; st is left packed, without its pattern table. */
static int time_compression(const struct site_table *table, int repeats, struct stretch *st) {
  std::vector<double> counted, compressed;
  long distinct = 0;
  for (int r = 0; r < repeats; r++) {
    double t0 = now();
    distinct = hash_count(table);
    counted.push_back(now() - t0);
    free_stretch(st);
    t0 = now();
    if (unique_sites(table, 0, table->sites, 0, st) != FLAT_OK) return 0;
    compressed.push_back(now() - t0);
  }
  printf("distinct_hashes %ld\npatterns %d\ngap_free %d\n", distinct, st->patterns, st->gap_free);
  printf("hash_count_s %.6f\ncompress_s %.6f\n", median(counted), median(compressed));
  const double t0 = now();
  if (Data_Bin(st) != FLAT_OK) return 0;
  printf("pack_s %.6f\n", now() - t0);
  release_pattern_table(st);
  return 1;
}

/* Times of each split's flattening build on the packed stretch. */
static int time_builds(const struct stretch *st,
                       const std::vector<std::vector<unsigned int>> &masks, int repeats,
                       struct split_scorer *w) {
  double total = 0.0;
  for (size_t i = 0; i < masks.size(); i++) {
    set_split_masks(w, masks[i].data());
    std::vector<double> took;
    for (int r = 0; r < repeats; r++) {
      SMat A = NULL;
      const double t0 = now();
      if (build_flattening_matrix(st, w, NULL, &A) != FLAT_OK) return 0;
      took.push_back(now() - t0);
      if (r == 0) printf("split %zu %ld x %ld\n", i + 1, A->rows, A->cols);
      svdFreeSMat(A);
    }
    printf("build_split_s %zu %.6f\n", i + 1, median(took));
    total += median(took);
  }
  printf("build_s %.6f\n", total);
  return 1;
}

/* The rise of the resident size in each step, once each, with large
 * blocks always mapped and unmapped, so that what a step frees leaves the
 * resident size and the next step's rise is its own.  Done after the
 * times, which are taken with the allocator as the programs have it. */
static int memory_of_steps(const struct site_table *table,
                           const std::vector<std::vector<unsigned int>> &masks,
                           struct split_scorer *w) {
  mallopt(M_MMAP_THRESHOLD, 1 << 16);
  const double cells = (double)table->taxa * (double)table->sites;
  long before = begin_step();
  hash_count(table);
  printf("hash_count_bytes_per_cell %.3f\n", step_bytes(before) / cells);
  struct stretch st;
  before = begin_step();
  if (unique_sites(table, 0, table->sites, 0, &st) != FLAT_OK) return 0;
  printf("compress_bytes_per_cell %.3f\n", step_bytes(before) / cells);
  before = begin_step();
  if (Data_Bin(&st) != FLAT_OK) return 0;
  printf("pack_bytes_per_cell %.3f\n", step_bytes(before) / cells);
  const double packed_bytes = (double)st.packed_patterns * (st.words + 2) * sizeof(unsigned int);
  printf("packed_patterns %d\npacked_bytes_per_cell %.3f\n", st.packed_patterns,
         packed_bytes / cells);
  release_pattern_table(&st);
  long peak = 0;
  for (const std::vector<unsigned int> &mask : masks) {
    set_split_masks(w, mask.data());
    SMat A = NULL;
    before = begin_step();
    if (build_flattening_matrix(&st, w, NULL, &A) != FLAT_OK) return 0;
    peak = std::max(peak, step_bytes(before));
    svdFreeSMat(A);
  }
  printf("build_bytes_per_cell %.3f\n", peak / cells);
  free_stretch(&st);
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: core_parts INFILE SPLITSFILE [--repeats R]\n");
    return 1;
  }
  const int repeats = argc > 4 && !strcmp(argv[3], "--repeats") ? atoi(argv[4]) : 3;
  struct site_table table;
  if (!read_classic_infile(argv[1], &table)) return 1;
  printf("taxa %d\nsites %d\n", nseq, nsite);
  struct stretch st;
  clear_stretch(&st);
  struct split_scorer w;
  if (make_split_scorer(mask_words(nseq), 4, &w) != FLAT_OK) return 1;
  const std::vector<std::vector<unsigned int>> masks = read_split_masks(argv[2], w.words);
  const int done = time_compression(&table, repeats, &st) && time_builds(&st, masks, repeats, &w) &&
                   memory_of_steps(&table, masks, &w);
  free_split_scorer(&w);
  free_stretch(&st);
  free_Memory();
  return done ? 0 : 1;
}
