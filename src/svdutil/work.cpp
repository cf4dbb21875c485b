/* The workspace: one mapped region of memory whose pages stay with the
 * process from one solve to the next, cut into blocks first fit.  A
 * request that finds no room in the region is mapped on its own, and
 * unmapped when it is freed, so that its pages never stay in the heap
 * beside the region that takes its place; the next time nothing is in
 * use, the region is made anew, larger by the most that was taken outside
 * it at once, so that it soon holds everything its user takes at the same
 * time.  The blocks' bookkeeping lives beside the region, which holds the
 * callers' bytes alone. */
#include "work.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define WORK_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define WORK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define WORK_POISON(p, n) ((void)(p), (void)(n))
#define WORK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

/* Blocks start on cache lines; the region grows in whole huge pages.
 * Requests below the size at which the C library maps memory of its own
 * come from its heap, whose small blocks are never handed back to the
 * system, and leave the region's places to the large arrays. */
static const size_t BLOCK_ALIGN = 64;
static const size_t SMALL_BYTES = (size_t)128 << 10;
static const size_t REGION_STEP = (size_t)2 << 20;

/* A block of the region (at bytes from its start), or one mapped outside
 * it (at its address). */
struct work_block {
  size_t at, bytes;
  int used;
};

struct block_list {
  struct work_block *block;
  long count, room;
};

struct svdwork {
  char *base; /* the region, null until it is first made */
  size_t size;
  /* The region's blocks in the order of their places, none free at the
   * end, no two free ones side by side; the end of the last one. */
  struct block_list inside;
  size_t top;
  long inside_used;
  /* Blocks mapped outside the region, and the most of their bytes in use
   * at once since the region was last made. */
  struct block_list outside;
  size_t outside_bytes, outside_most;
};

static size_t rounded(size_t bytes, size_t step) { return (bytes + step - 1) / step * step; }

/* Room for one more block in the list; 0 when memory runs out. */
static int list_room(struct block_list *l) {
  if (l->count < l->room) return 1;
  const long room = l->room ? 2 * l->room : 64;
  struct work_block *const b =
      (struct work_block *)realloc(l->block, (size_t)room * sizeof *l->block);
  if (!b) return 0;
  l->block = b;
  l->room = room;
  return 1;
}

static void insert_block(struct block_list *l, long i, struct work_block b) {
  memmove(&l->block[i + 1], &l->block[i], (size_t)(l->count - i) * sizeof *l->block);
  l->block[i] = b;
  l->count++;
}

static void remove_block(struct block_list *l, long i) {
  memmove(&l->block[i], &l->block[i + 1], (size_t)(l->count - i - 1) * sizeof *l->block);
  l->count--;
}

/* The region given back, its places no longer marked for the address
 * checker: the system may map the same addresses again. */
static void unmap_region(SVDWork W) {
  if (!W->base) return;
  WORK_UNPOISON(W->base, W->size);
  munmap(W->base, W->size);
}

/* A mapping of bytes in huge pages where the system has them, or null. */
static void *map_bytes(size_t bytes) {
  void *const p = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return NULL;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

/* A block mapped outside the region given back, unmarked as the region. */
static void unmap_outside(const struct work_block *b) {
  WORK_UNPOISON((void *)b->at, b->bytes);
  munmap((void *)b->at, b->bytes);
}

SVDWork svdNewWork(void) {
  SVDWork W = (SVDWork)calloc(1, sizeof(struct svdwork));
  if (!W) perror("svdNewWork");
  return W;
}

void svdFreeWork(SVDWork W) {
  if (!W) return;
  for (long i = 0; i < W->outside.count; i++) unmap_outside(&W->outside.block[i]);
  unmap_region(W);
  free(W->inside.block);
  free(W->outside.block);
  free(W);
}

/* Nothing in use: the region made anew with room for what was taken
 * outside it too.  Where the larger one cannot be mapped, the old one
 * stays. */
static void grow_region(SVDWork W) {
  const size_t size = rounded(W->size + W->outside_most, REGION_STEP);
  void *const p = map_bytes(size);
  if (!p) return;
  unmap_region(W);
  W->base = (char *)p;
  W->size = size;
  W->inside.count = 0;
  W->top = 0;
  W->outside_most = 0;
  WORK_POISON(W->base, W->size);
}

/* Block i, free, holds bytes from its start on: what it does not need
 * stays a free block behind it. */
static void *use_block(SVDWork W, long i, size_t bytes) {
  struct work_block *const b = &W->inside.block[i];
  if (b->bytes > bytes) {
    const struct work_block rest = {b->at + bytes, b->bytes - bytes, 0};
    b->bytes = bytes;
    insert_block(&W->inside, i + 1, rest);
  }
  W->inside.block[i].used = 1;
  W->inside_used++;
  return W->base + W->inside.block[i].at;
}

/* A place in the region: the first free block that holds bytes, else the
 * end; null where neither has room. */
static void *inside_alloc(SVDWork W, size_t bytes) {
  if (!list_room(&W->inside)) return NULL;
  for (long i = 0; i < W->inside.count; i++)
    if (!W->inside.block[i].used && W->inside.block[i].bytes >= bytes)
      return use_block(W, i, bytes);
  if (W->size - W->top < bytes) return NULL;
  insert_block(&W->inside, W->inside.count, (struct work_block){W->top, bytes, 0});
  W->top += bytes;
  return use_block(W, W->inside.count - 1, bytes);
}

/* A block mapped on its own, its bytes past the request marked for the
 * address checker as the region's are. */
static void *outside_alloc(SVDWork W, size_t requested, size_t bytes) {
  if (!list_room(&W->outside)) return NULL;
  void *const p = map_bytes(bytes);
  if (!p) return NULL;
  WORK_POISON((char *)p + requested, bytes - requested);
  insert_block(&W->outside, W->outside.count, (struct work_block){(size_t)p, bytes, 1});
  W->outside_bytes += bytes;
  if (W->outside_bytes > W->outside_most) W->outside_most = W->outside_bytes;
  return p;
}

void *svdWorkAlloc(SVDWork W, size_t requested) {
  if (requested > SIZE_MAX - BLOCK_ALIGN) return NULL;
  if (requested < SMALL_BYTES) return malloc(requested ? requested : 1);
  const size_t bytes = rounded(requested, BLOCK_ALIGN);
  if (W->inside_used == 0 && W->outside.count == 0 && W->outside_most > 0) grow_region(W);
  void *p = inside_alloc(W, bytes);
  if (p)
    WORK_UNPOISON(p, requested);
  else
    p = outside_alloc(W, requested, bytes);
  return p;
}

/* Block i, in use, freed: merged with free neighbours, and taken off the
 * end of the region where it is the last one. */
static void free_inside(SVDWork W, long i) {
  struct block_list *const l = &W->inside;
  WORK_POISON(W->base + l->block[i].at, l->block[i].bytes);
  l->block[i].used = 0;
  W->inside_used--;
  if (i + 1 < l->count && !l->block[i + 1].used) {
    l->block[i].bytes += l->block[i + 1].bytes;
    remove_block(l, i + 1);
  }
  if (i > 0 && !l->block[i - 1].used) {
    l->block[i - 1].bytes += l->block[i].bytes;
    remove_block(l, i);
    i--;
  }
  if (i == l->count - 1) {
    W->top = l->block[i].at;
    l->count--;
  }
}

/* The block of the region that starts at offset, by bisection. */
static long inside_block(const SVDWork W, size_t offset) {
  long lo = 0, hi = W->inside.count - 1;
  while (lo < hi) {
    const long mid = (lo + hi + 1) / 2;
    if (W->inside.block[mid].at <= offset)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

void svdWorkFree(SVDWork W, void *p) {
  if (!p) return;
  if (svd_work_holds(W, p)) {
    free_inside(W, inside_block(W, (size_t)((char *)p - W->base)));
    return;
  }
  for (long i = W->outside.count - 1; i >= 0; i--)
    if (W->outside.block[i].at == (size_t)p) {
      W->outside_bytes -= W->outside.block[i].bytes;
      unmap_outside(&W->outside.block[i]);
      remove_block(&W->outside, i);
      return;
    }
  free(p);
}

int svd_work_holds(const SVDWork W, const void *p) {
  return W && W->base && (const char *)p >= W->base && (const char *)p < W->base + W->size;
}

/* svd_doubleArray's block of 8-byte elements, from W. */
static void *eight_byte_array(SVDWork W, long size, char empty, const char *name) {
  const size_t bytes = (size_t)(size > 0 ? size : 1) * 8;
  void *a = NULL;
  if (size < 0)
    errno = EINVAL;
  else if ((unsigned long)size > SIZE_MAX / 8)
    errno = ENOMEM;
  else
    a = svdWorkAlloc(W, bytes);
  if (!a)
    perror(name);
  else if (empty)
    memset(a, 0, bytes);
  return a;
}

double *svd_work_doubles(SVDWork W, long size, char empty, const char *name) {
  return W ? (double *)eight_byte_array(W, size, empty, name) : svd_doubleArray(size, empty, name);
}

long *svd_work_longs(SVDWork W, long size, char empty, const char *name) {
  return W ? (long *)eight_byte_array(W, size, empty, name) : svd_longArray(size, empty, name);
}

void *svd_work_bytes(SVDWork W, size_t bytes, char empty) {
  if (!W) return empty ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
  void *const a = svdWorkAlloc(W, bytes);
  if (a && empty) memset(a, 0, bytes);
  return a;
}

void svd_work_release(SVDWork W, void *p) {
  if (W)
    svdWorkFree(W, p);
  else
    free(p);
}

size_t svd_work_region(const SVDWork W) { return W->size; }

/* The bytes before a lazy array: its mapping's length, 0 where it came
 * from calloc. */
static const size_t LAZY_HEAD = 64;

double *svd_lazy_doubles(long size, const char *name) {
  if (size < 0 || (unsigned long)size > (SIZE_MAX - LAZY_HEAD) / 8) {
    errno = size < 0 ? EINVAL : ENOMEM;
    perror(name);
    return NULL;
  }
  const size_t bytes = LAZY_HEAD + (size_t)(size > 0 ? size : 1) * 8;
  char *p;
  if (bytes < SMALL_BYTES) {
    p = (char *)calloc(1, bytes);
  } else {
    p = (char *)mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) p = NULL;
  }
  if (!p) {
    perror(name);
    return NULL;
  }
  *(size_t *)p = bytes < SMALL_BYTES ? 0 : bytes;
  return (double *)(p + LAZY_HEAD);
}

void svd_lazy_free(void *a) {
  if (!a) return;
  char *const p = (char *)a - LAZY_HEAD;
  const size_t mapped = *(size_t *)p;
  if (mapped)
    munmap(p, mapped);
  else
    free(p);
}
