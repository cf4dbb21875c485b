/* The flattening matrix of a split from the packed table, by counting
 * passes on the keys of its two sides.
 *
 * The matrix's columns follow the column keys and the entries of a column
 * the row keys: the order of two stable sorts of the packed rows, by row
 * key and then by column key.  Since no two packed rows share both keys,
 * that order is the one of the pair (column key, row key), which is built
 * here in one of three ways:
 *   - both keys of few bits together: each row's place in a table of every
 *     pair, read in order (place_rows);
 *   - a row key of few bits: the rows numbered by one counting pass, and
 *     the items sorted on the column key above the row's number
 *     (count_rows);
 *   - otherwise the items sorted by row key, numbered, and sorted stably by
 *     column key (sort_rows, then sort_items).
 * The sorts take the most significant digit first: one pass over all the
 * items splits them into parts small enough to be finished in the cache,
 * where a pass over every item for each digit would read and write them
 * all again.  Each item carries what filling the matrix needs, so that the
 * matrix is filled in one reading of them in order; the packed rows stay
 * in place, so that any number of scorers may read them at once. */
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "flatBinary_internal.h"
#include "svdlib.h"

enum {
  TAXA_PER_WORD = 16,
  DIGIT_BITS = 11,
  DIGITS = 1 << DIGIT_BITS,
  /* Parts of at most this many items are sorted by insertion. */
  FEW_ITEMS = 24
};

/* Items' arrays of at least this many bytes are mapped on their own
 * unless the heap has room for them. */
static const size_t MAPPED_BYTES = (size_t)1 << 20;

/* Whether the heap holds free blocks of at least bytes in all. */
static int heap_has_room(size_t bytes) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return mallinfo2().fordblks >= bytes;
#else
  (void)bytes;
  return 0;
#endif
}

/* Whether the two items' arrays of a build, of bytes each, are mapped on
 * their own.  Large ones are taken from the heap where it has room for
 * them (what the last solve freed), and are otherwise mapped, so that they
 * leave the process when freed instead of staying as holes in the heap
 * through the solve. */
static int items_mapped(size_t bytes) {
  return bytes >= MAPPED_BYTES && !heap_has_room(2 * bytes);
}

/* The key of one side of a split: the bytes of the packed words that hold
 * its taxa, in the order in which the masked comparison weighs them (word
 * 0 first, higher bits first), each with the key bits of its 256 values;
 * whole bytes are gathered into 64-bit key words, the first the most
 * significant.  Slots without a taxon hold the same bits in every packed
 * row (0, or the marker), so they never decide and are left out. */
struct key_byte {
  int word, shift, bits;
  unsigned char value[256];
};

struct side_key {
  int bytes, words;
  struct key_byte *byte;
  int *word_end; /* key word q holds bytes word_end[q - 1] (0 for q = 0) to word_end[q] - 1 */
  int *word_bits;
};

/* The key bits of byte b (0 the lowest) of packed word w under mask: its
 * taxa's slots whose bits the mask covers, higher slots first.  Returns 0
 * when the byte holds none. */
static int make_key_byte(int taxa, const unsigned int *mask, int w, int b, struct key_byte *kb) {
  int slots[4], count = 0;
  for (int j = 4 * b + 3; j >= 4 * b; j--)
    if (w * TAXA_PER_WORD + j < taxa && ((mask[w] >> (2 * j)) & 3u)) slots[count++] = j - 4 * b;
  if (count == 0) return 0;
  kb->word = w;
  kb->shift = 8 * b;
  kb->bits = 2 * count;
  for (int v = 0; v < 256; v++) {
    unsigned int key = 0;
    for (int i = 0; i < count; i++) key = key << 2 | ((unsigned int)v >> (2 * slots[i]) & 3u);
    kb->value[v] = (unsigned char)key;
  }
  return 1;
}

static void free_side_key(struct side_key *side) {
  free(side->byte);
  free(side->word_end);
  free(side->word_bits);
  side->byte = NULL;
  side->word_end = side->word_bits = NULL;
}

/* The bytes and key words of the side of mask; returns 0 when memory runs
 * out.  A side without taxa has no key word. */
static int make_side_key(const struct stretch *st, const unsigned int *mask,
                         struct side_key *side) {
  const size_t most = (size_t)st->words * 4;
  side->bytes = side->words = 0;
  side->byte = (struct key_byte *)malloc(most * sizeof *side->byte);
  side->word_end = (int *)malloc(most * sizeof(int));
  side->word_bits = (int *)malloc(most * sizeof(int));
  if (!side->byte || !side->word_end || !side->word_bits) return 0;
  int bits = 0;
  for (int w = 0; w < st->words; w++) {
    for (int b = 3; b >= 0; b--) {
      struct key_byte *const kb = &side->byte[side->bytes];
      if (!make_key_byte(st->taxa, mask, w, b, kb)) continue;
      if (side->words == 0 || bits + kb->bits > 64) {
        side->words++;
        bits = 0;
      }
      bits += kb->bits;
      side->bytes++;
      side->word_end[side->words - 1] = side->bytes;
      side->word_bits[side->words - 1] = bits;
    }
  }
  return 1;
}

/* Key word q of a packed row (0 for a side without taxa, whose last word
 * is word -1). */
static uint64_t key_word(const struct side_key *side, const unsigned int *row, int q) {
  if (q < 0 || q >= side->words) return 0;
  const int from = q > 0 ? side->word_end[q - 1] : 0;
  uint64_t k = 0;
  for (int b = from; b < side->word_end[q]; b++) {
    const struct key_byte *const kb = &side->byte[b];
    k = k << kb->bits | kb->value[(row[kb->word] >> kb->shift) & 0xFFu];
  }
  return k;
}

/* Whether packed rows a and b differ in the side's key words from q on. */
static int keys_differ_from(const struct side_key *side, const unsigned int *a,
                            const unsigned int *b, int q) {
  for (; q < side->words; q++)
    if (key_word(side, a, q) != key_word(side, b, q)) return 1;
  return 0;
}

/* A packed row in the sort: the key word being sorted on, the number of
 * its row of the matrix once known, and its place in the packed table, or
 * its count where nothing will look it up again (see by_count). */
struct sort_item {
  uint64_t key;
  unsigned int row, tag;
};

/* The state of one build: the two sides' keys, the items and the spare
 * array that a pass scatters into, and the counts of the digits of each
 * depth of a sort. */
struct flattening_sort {
  const struct stretch *st;
  struct side_key row_side, column_side;
  int n;
  struct sort_item *item, *spare;
  int item_mapped, spare_mapped;
  unsigned int *count; /* blocks of DIGITS counts, one for each digit of a sort's key */
  /* The tags are counts: the column key is one word and no entry's pattern
   * is wanted, so the packed row is read for the last time when the
   * item's column key is made. */
  int by_count;
  /* Where the rows are counted: the items' keys hold the row key in their
   * key_below lowest bits, their rows the row keys, and row_number the
   * number of each row key; otherwise 0 and null. */
  int key_below;
  const unsigned int *row_number;
  /* A matrix whose arrays hold the new one where they have room (see
   * new_matrix), and whether the build's own are made with room. */
  SMat room;
  int with_room;
};

/* The matrix of the build, rows x cols with an entry for each packed row:
 * in the room's arrays, or new ones, with room for as many columns as
 * entries where the build asks for it (no matrix has more columns than
 * entries).  Null when memory runs out. */
static SMat new_matrix(const struct flattening_sort *fs, long rows, long cols) {
  SMat A = fs->room;
  if (!A) A = svdNewSMat((int)rows, (int)(fs->with_room ? fs->n : cols), fs->n);
  if (A) {
    A->rows = rows;
    A->cols = cols;
    A->vals = fs->n;
  }
  return A;
}

static const unsigned int *item_row(const struct flattening_sort *fs, const struct sort_item *it) {
  return packed_row(fs->st, (int)it->tag);
}

/* The tag of packed row i: its place, or its count. */
static unsigned int tag_of(const struct flattening_sort *fs, int i) {
  return fs->by_count ? packed_row(fs->st, i)[fs->st->words] : (unsigned int)i;
}

/* Where a sort stands in a side's key: word q of it, whose bits below low
 * are still to be sorted on; counts holds the digit counts of this depth
 * and the ones below it. */
struct key_place {
  const struct side_key *side;
  int q, low;
  unsigned int *counts;
};

/* The place after a digit of width bits; the next word is loaded into the
 * n items when this one is done.  Returns 0 when the key is. */
static int next_digit(const struct flattening_sort *fs, struct sort_item *it, int n, int width,
                      struct key_place *p) {
  p->low -= width;
  if (p->low > 0) return 1;
  if (++p->q >= p->side->words) return 0;
  p->low = p->side->word_bits[p->q];
  for (int i = 0; i < n; i++) it[i].key = key_word(p->side, item_row(fs, &it[i]), p->q);
  return 1;
}

static unsigned int digit_of(const struct sort_item *it, const struct key_place *p, int width) {
  return (unsigned int)(it->key >> (p->low - width)) & ((1u << width) - 1);
}

/* The width of the digit that splits n items: parts of a few items each,
 * at most DIGIT_BITS and the bits left in the word. */
static int digit_width(int n, const struct key_place *p) {
  int width = 1;
  while (width < DIGIT_BITS && (n >> (width + 3)) > 0) width++;
  return width < p->low ? width : p->low;
}

/* Orders a and b by the side's key from p on: -1, 0 or 1. */
static int compare_from(const struct flattening_sort *fs, const struct sort_item *a,
                        const struct sort_item *b, const struct key_place *p) {
  if (a->key != b->key) return a->key < b->key ? -1 : 1;
  for (int q = p->q + 1; q < p->side->words; q++) {
    const uint64_t x = key_word(p->side, item_row(fs, a), q);
    const uint64_t y = key_word(p->side, item_row(fs, b), q);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

/* Stable insertion sort of n items by the side's key from p on. */
static void insertion_sort(const struct flattening_sort *fs, struct sort_item *it, int n,
                           const struct key_place *p) {
  for (int i = 1; i < n; i++) {
    const struct sort_item x = it[i];
    int j = i;
    for (; j > 0 && compare_from(fs, &it[j - 1], &x, p) > 0; j--) it[j] = it[j - 1];
    it[j] = x;
  }
}

/* Stable sort of the n items of src by the side's key from p on, the
 * result in dst (src is left as scratch).  A digit that every item shares
 * moves nothing; the others scatter the items into dst by digit, and each
 * part is sorted on the rest of the key into src and brought back.  The
 * digits are narrower for fewer items, so that counting them costs about
 * as much as moving the items. */
static void sort_into(const struct flattening_sort *fs, struct sort_item *src,
                      struct sort_item *dst, int n, struct key_place p) {
  unsigned int *const start = p.counts;
  int width;
  for (;;) {
    if (n <= FEW_ITEMS) {
      memcpy(dst, src, (size_t)n * sizeof *src);
      insertion_sort(fs, dst, n, &p);
      return;
    }
    width = digit_width(n, &p);
    memset(start, 0, ((size_t)1 << width) * sizeof *start);
    for (int i = 0; i < n; i++) start[digit_of(&src[i], &p, width)]++;
    if (start[digit_of(&src[0], &p, width)] < (unsigned int)n) break;
    if (!next_digit(fs, src, n, width, &p)) {
      memcpy(dst, src, (size_t)n * sizeof *src);
      return;
    }
  }
  const unsigned int values = 1u << width;
  unsigned int sum = 0;
  for (unsigned int v = 0; v < values; v++) {
    const unsigned int c = start[v];
    start[v] = sum;
    sum += c;
  }
  for (int i = 0; i < n; i++) dst[start[digit_of(&src[i], &p, width)]++] = src[i];
  /* start[v] is now the end of part v. */
  /* A part's digits are no wider than these, and the digits along any
   * chain of parts take at most key_digits blocks of DIGITS counts. */
  struct key_place rest = p;
  rest.counts = p.counts + values;
  const int more = next_digit(fs, dst, 0, width, &rest);
  unsigned int from = 0;
  for (unsigned int v = 0; v < values; v++) {
    const unsigned int m = start[v] - from;
    if (m > 1 && more) {
      if (rest.q != p.q)
        for (unsigned int i = from; i < start[v]; i++)
          dst[i].key = key_word(rest.side, item_row(fs, &dst[i]), rest.q);
      sort_into(fs, dst + from, src + from, (int)m, rest);
      memcpy(dst + from, src + from, m * sizeof *src);
    }
    from = start[v];
  }
}

/* The digits of a side's key: the depth of its sorts. */
static int key_digits(const struct side_key *side) {
  int digits = 0;
  for (int q = 0; q < side->words; q++)
    digits += (side->word_bits[q] + DIGIT_BITS - 1) / DIGIT_BITS;
  return digits;
}

/* Stable sort of the items (each holding word 0 of the side's key) by the
 * side's key. */
static void sort_items(struct flattening_sort *fs, const struct side_key *side) {
  if (side->words == 0) return;
  const struct key_place p = {side, 0, side->word_bits[0], fs->count};
  sort_into(fs, fs->item, fs->spare, fs->n, p);
  std::swap(fs->item, fs->spare);
  std::swap(fs->item_mapped, fs->spare_mapped);
}

/* Row keys of at most this many bits are numbered by one counting pass
 * over the packed table. */
enum { COUNTED_ROW_BITS = 11 };

/* Whether the rows are counted: a row key of few bits, and a column key
 * of one word with room below it for a row's number. */
static int rows_counted(const struct flattening_sort *fs) {
  const struct side_key *const rs = &fs->row_side, *const cs = &fs->column_side;
  const int row_bits = rs->words ? rs->word_bits[0] : 0;
  return rs->words <= 1 && row_bits <= COUNTED_ROW_BITS && cs->words == 1 &&
         cs->word_bits[0] + row_bits <= 64;
}

/* The columns among items from .. to - 1 of an order by column key: the
 * items whose column key differs from the item's before them. */
static int columns_in(const struct flattening_sort *fs, int from, int to) {
  int cols = 0;
  for (int i = from; i < to; i++)
    cols += i == 0 || (fs->item[i].key ^ fs->item[i - 1].key) >> fs->key_below != 0;
  return cols;
}

/* The items in their final order where the rows are counted.  A first
 * pass over the packed table makes the items in its order, each with its
 * key, the column key above the row key, which no two items share, marks
 * the row keys present and counts the first digits of the keys; a second
 * puts each item in the part of its first digit; each part is then sorted
 * on the rest of the key and its columns counted while it is in the
 * cache.  The row keys present are numbered in their order, which is the
 * order of the keys, so the entries take their rows' numbers as they are
 * filled in.  Returns the number of rows, and the columns in *cols. */
static int count_rows(struct flattening_sort *fs, int *cols) {
  const struct side_key *const rs = &fs->row_side, *const cs = &fs->column_side;
  const int row_bits = rs->words ? rs->word_bits[0] : 0;
  int joined_bits = cs->word_bits[0] + row_bits;
  const struct side_key joined = {0, 1, NULL, NULL, &joined_bits};
  const size_t row_keys = (size_t)1 << COUNTED_ROW_BITS;
  struct key_place first = {&joined, 0, joined_bits, fs->count};
  const int width = digit_width(fs->n, &first), shift = joined_bits - width;
  unsigned int *const start = fs->count, *const number = fs->count + DIGITS;
  memset(start, 0, DIGITS * sizeof *start);
  memset(number, 0, row_keys * sizeof *number);
  for (int i = 0; i < fs->n; i++) {
    const unsigned int *const row = packed_row(fs->st, i);
    const uint64_t r = key_word(rs, row, 0), key = key_word(cs, row, 0) << row_bits | r;
    fs->item[i] = {key, (unsigned int)r, tag_of(fs, i)};
    number[r] = 1;
    start[key >> shift]++;
  }
  unsigned int rows = 0, sum = 0;
  for (size_t v = 0; v < row_keys; v++) {
    const unsigned int seen = number[v];
    number[v] = rows;
    rows += seen;
  }
  for (unsigned int v = 0; v < (1u << width); v++) {
    const unsigned int c = start[v];
    start[v] = sum;
    sum += c;
  }
  for (int i = 0; i < fs->n; i++) fs->spare[start[fs->item[i].key >> shift]++] = fs->item[i];
  /* start[v] is now the end of part v. */
  fs->key_below = row_bits;
  fs->row_number = number;
  const struct key_place rest = {&joined, 0, joined_bits - width, fs->count + 2 * DIGITS};
  unsigned int from = 0;
  *cols = 0;
  for (unsigned int v = 0; v < (1u << width); v++) {
    const unsigned int m = start[v] - from;
    if (m > 1 && rest.low > 0)
      sort_into(fs, fs->spare + from, fs->item + from, (int)m, rest);
    else
      memcpy(fs->item + from, fs->spare + from, m * sizeof *fs->item);
    *cols += columns_in(fs, (int)from, (int)start[v]);
    from = start[v];
  }
  return (int)rows;
}

/* Whether item i, in an order by the side's key, holds another key than
 * the item before it: the items hold key word 0 of a one-word key, and a
 * longer key is compared in the packed rows. */
static int new_key(const struct flattening_sort *fs, const struct side_key *side, int i) {
  if (i == 0) return 1;
  const struct sort_item *const it = &fs->item[i];
  if (side->words <= 1) return (it->key ^ it[-1].key) >> fs->key_below != 0;
  return keys_differ_from(side, item_row(fs, it), item_row(fs, it - 1), 0);
}

/* The bits of the column key, when the items' keys can hold it below the
 * row key (both one word, 64 bits together); -1 otherwise. */
static int column_bits_below_rows(const struct flattening_sort *fs) {
  const struct side_key *const rs = &fs->row_side, *const cs = &fs->column_side;
  const int bits = cs->words > 0 ? cs->word_bits[0] : 0;
  return rs->words == 1 && cs->words <= 1 && rs->word_bits[0] + bits <= 64 ? bits : -1;
}

/* The items in row key order by a radix sort, numbered, each then given
 * word 0 of its column key; returns the number of rows.  Where the two
 * keys fit one word, the items are sorted on the row key above the column
 * key, which orders the rows as well (the order of the items of one row
 * does not matter: no two of them share a column key), and nothing is
 * read from the packed table again. */
static int sort_rows(struct flattening_sort *fs) {
  const struct side_key *const rs = &fs->row_side;
  const int below = column_bits_below_rows(fs);
  for (int i = 0; i < fs->n; i++) {
    const unsigned int *const row = packed_row(fs->st, i);
    const uint64_t k = key_word(rs, row, 0);
    fs->item[i] =
        below < 0 ? sort_item{k, 0, (unsigned int)i}
                  : sort_item{k << below | key_word(&fs->column_side, row, 0), 0, tag_of(fs, i)};
  }
  int joined_bits = below < 0 ? 0 : rs->word_bits[0] + below;
  const struct side_key joined = {0, 1, NULL, NULL, &joined_bits};
  sort_items(fs, below < 0 ? rs : &joined);
  unsigned int rows = 0;
  for (int i = 0; i < fs->n; i++) {
    const struct sort_item *const it = &fs->item[i];
    rows += i > 0 && (below < 0 ? new_key(fs, rs, i) : (it->key ^ it[-1].key) >> below != 0);
    fs->item[i].row = rows;
  }
  if (below >= 0) {
    const uint64_t column = below < 64 ? ((uint64_t)1 << below) - 1 : ~(uint64_t)0;
    for (int i = 0; i < fs->n; i++) fs->item[i].key &= column;
    return (int)rows + 1;
  }
  enum { AHEAD = 8 };
  for (int i = 0; i < fs->n; i++) {
    if (i + AHEAD < fs->n) __builtin_prefetch(item_row(fs, &fs->item[i + AHEAD]));
    struct sort_item *const it = &fs->item[i];
    const unsigned int *const row = item_row(fs, it);
    it->key = key_word(&fs->column_side, row, 0);
    if (fs->by_count) it->tag = row[fs->st->words];
  }
  return (int)rows + 1;
}

/* The frequency of a count among the gap-free sites, from a table for
 * the small counts that most patterns have: the same quotient, without a
 * division for every entry. */
enum { TABLED_COUNTS = 256 };

struct frequencies {
  double gap_free;
  double of[TABLED_COUNTS];
};

static void make_frequencies(const struct stretch *st, struct frequencies *f) {
  f->gap_free = (double)st->gap_free;
  for (unsigned int c = 0; c < TABLED_COUNTS; c++) f->of[c] = (double)c / f->gap_free;
}

static double frequency(const struct frequencies *f, unsigned int count) {
  return count < TABLED_COUNTS ? f->of[count] : (double)count / f->gap_free;
}

/* Fills the matrix from the items in their final order, and entry_pattern
 * (unless null) with the pattern of each entry. */
static void fill_matrix(const struct flattening_sort *fs, SMat A, int *entry_pattern) {
  const struct stretch *const st = fs->st;
  struct frequencies f;
  make_frequencies(st, &f);
  long col = -1;
  for (int i = 0; i < fs->n; i++) {
    const struct sort_item *const it = &fs->item[i];
    if (new_key(fs, &fs->column_side, i)) A->pointr[++col] = i;
    A->rowind[i] = (long)(fs->row_number ? fs->row_number[it->row] : it->row);
    const unsigned int count = fs->by_count ? it->tag : item_row(fs, it)[st->words];
    A->value[i] = frequency(&f, count);
    if (entry_pattern) entry_pattern[i] = (int)item_row(fs, it)[st->words + 1];
  }
  A->pointr[A->cols] = fs->n;
}

static size_t item_bytes(const struct flattening_sort *fs) {
  return (size_t)fs->n * sizeof(struct sort_item);
}

/* Both keys together of at most this many bits, or of no more than twice
 * as many values as there are packed rows, are not sorted: each row's
 * place is read off a table of every key. */
enum { PLACED_BITS = 16 };

/* The bits of the row key and the column key together where the rows are
 * placed, -1 where they are sorted. */
static int placed_bits(const struct flattening_sort *fs) {
  const struct side_key *const rs = &fs->row_side, *const cs = &fs->column_side;
  if (rs->words > 1 || cs->words > 1) return -1;
  const int bits = (rs->words ? rs->word_bits[0] : 0) + (cs->words ? cs->word_bits[0] : 0);
  return bits <= PLACED_BITS || (bits < 31 && ((size_t)1 << bits) <= 2 * (size_t)fs->n) ? bits : -1;
}

/* The matrix from a table of every key, the column key above the row
 * key: the places of the packed rows are marked in a bitmap and hold the
 * rows' numbers, and the marked places read in order are the matrix's
 * entries in its order.  Rows are numbered by the row keys present,
 * columns counted by the column keys present.  Null when memory runs
 * out. */
static SMat place_rows(const struct flattening_sort *fs, int bits, int *entry_pattern) {
  const struct stretch *const st = fs->st;
  const int row_bits = fs->row_side.words ? fs->row_side.word_bits[0] : 0;
  const size_t places = (size_t)1 << bits, row_keys = (size_t)1 << row_bits;
  const size_t marks = (places + 63) / 64;
  unsigned int *const place = (unsigned int *)malloc(places * sizeof *place);
  uint64_t *const marked = (uint64_t *)calloc(marks, sizeof *marked);
  unsigned int *const row_number = (unsigned int *)calloc(row_keys, sizeof *row_number);
  unsigned char *const column_seen = (unsigned char *)calloc(places / row_keys, 1);
  SMat A = NULL;
  if (place && marked && row_number && column_seen) {
    for (int i = 0; i < fs->n; i++) {
      const unsigned int *const row = packed_row(st, i);
      const uint64_t r = key_word(&fs->row_side, row, 0), c = key_word(&fs->column_side, row, 0);
      const uint64_t key = c << row_bits | r;
      place[key] = (unsigned int)i;
      marked[key / 64] |= (uint64_t)1 << (key % 64);
      row_number[r] = 1;
      column_seen[c] = 1;
    }
    unsigned int rows = 0, cols = 0;
    for (size_t r = 0; r < row_keys; r++) {
      const unsigned int seen = row_number[r];
      row_number[r] = rows;
      rows += seen;
    }
    for (size_t c = 0; c < places / row_keys; c++) cols += column_seen[c];
    A = new_matrix(fs, rows, cols);
  }
  if (A) {
    struct frequencies f;
    make_frequencies(st, &f);
    long k = 0, col = -1;
    size_t column = places;
    for (size_t m = 0; m < marks; m++)
      for (uint64_t left = marked[m]; left; left &= left - 1) {
        const size_t key = 64 * m + (size_t)__builtin_ctzll(left);
        const unsigned int *const row = packed_row(st, (int)place[key]);
        if (key >> row_bits != column) {
          column = key >> row_bits;
          A->pointr[++col] = k;
        }
        A->rowind[k] = (long)row_number[key & (row_keys - 1)];
        A->value[k] = frequency(&f, row[st->words]);
        if (entry_pattern) entry_pattern[k] = (int)row[st->words + 1];
        k++;
      }
    A->pointr[A->cols] = fs->n;
  }
  free(place);
  free(marked);
  free(row_number);
  free(column_seen);
  return A;
}

/* The matrix from the items sorted by row key and then stably by column
 * key.  Null when memory runs out. */
static SMat sort_rows_and_columns(struct flattening_sort *fs, int *entry_pattern) {
  fs->item_mapped = fs->spare_mapped = items_mapped(item_bytes(fs));
  fs->item = (struct sort_item *)alloc_array(item_bytes(fs), fs->item_mapped, 0);
  fs->spare = (struct sort_item *)alloc_array(item_bytes(fs), fs->spare_mapped, 0);
  /* The counts of a sort on a key of the row key's, the column key's or
   * both their bits, and the two blocks of count_rows. */
  const int blocks = key_digits(&fs->row_side) + key_digits(&fs->column_side) + 3;
  fs->count = (unsigned int *)malloc((size_t)blocks * DIGITS * sizeof *fs->count);
  if (!fs->item || !fs->spare || !fs->count) return NULL;
  int rows, cols = 0;
  if (rows_counted(fs)) {
    rows = count_rows(fs, &cols);
  } else {
    rows = sort_rows(fs);
    sort_items(fs, &fs->column_side);
    for (int i = 0; i < fs->n; i++) cols += new_key(fs, &fs->column_side, i);
  }
  free_array(fs->spare, item_bytes(fs), fs->spare_mapped);
  fs->spare = NULL;
  SMat A = new_matrix(fs, rows, cols);
  if (A) fill_matrix(fs, A, entry_pattern);
  return A;
}

/* The sides' keys; 0 when memory runs out. */
static int begin_build(const struct stretch *st, const struct split_scorer *w, int want_patterns,
                       struct flattening_sort *fs) {
  fs->st = st;
  fs->n = st->packed_patterns;
  fs->by_count = 0;
  if (!make_side_key(st, w->row_mask, &fs->row_side) ||
      !make_side_key(st, w->column_mask, &fs->column_side))
    return 0;
  fs->by_count = !want_patterns && fs->column_side.words <= 1;
  return 1;
}

static void end_build(struct flattening_sort *fs) {
  free_array(fs->item, item_bytes(fs), fs->item_mapped);
  free_array(fs->spare, item_bytes(fs), fs->spare_mapped);
  free(fs->count);
  free_side_key(&fs->row_side);
  free_side_key(&fs->column_side);
}

/* The matrix of the split whose masks w holds, in the room's arrays or,
 * with_room, in new ones with room for every packed row. */
static int build(const struct stretch *st, const struct split_scorer *w, int *entry_pattern,
                 SMat room, int with_room, SMat *out) {
  struct flattening_sort fs = {st,   {0, 0, NULL, NULL, NULL}, {0, 0, NULL, NULL, NULL},
                               0,    NULL, NULL, 0, 0, NULL, 0, 0, NULL, room, with_room};
  SMat A = NULL;
  if (begin_build(st, w, entry_pattern != NULL, &fs)) {
    const int bits = placed_bits(&fs);
    A = bits >= 0 ? place_rows(&fs, bits, entry_pattern)
                  : sort_rows_and_columns(&fs, entry_pattern);
  }
  end_build(&fs);
  *out = A;
  return A ? FLAT_OK : FLAT_NO_MEMORY_MATRIX;
}

int build_flattening_matrix(const struct stretch *st, const struct split_scorer *w,
                            int *entry_pattern, SMat *out) {
  return build(st, w, entry_pattern, NULL, 0, out);
}

int build_scorer_matrix(const struct stretch *st, struct split_scorer *w, SMat *out) {
  const long n = st->packed_patterns;
  if (w->matrix_room < n) {
    /* Released before the build, so that two are never held. */
    svdFreeSMat(w->matrix);
    w->matrix = NULL;
    w->matrix_room = 0;
  }
  const int status = build(st, w, NULL, w->matrix, 1, out);
  if (status == FLAT_OK && !w->matrix) {
    w->matrix = *out;
    w->matrix_room = n;
  }
  return status;
}
