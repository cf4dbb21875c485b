/* Large arrays of the core's scratch, mapped on their own or taken from
 * the heap. */
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "flatBinary_internal.h"

// Gives out arrays from the heap or from a mapping of their own, whose pages start as zeros
// whatever zeroed says. free_array must be given the same bytes and mapped.
void *alloc_array(size_t bytes, int mapped, int zeroed) {
  if (!mapped) return zeroed ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
  void *const p = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return NULL;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void free_array(void *p, size_t bytes, int mapped) {
  if (!p) return;
  if (mapped)
    munmap(p, bytes);
  else
    free(p);
}

void drop_array_pages(void *p, size_t from, size_t to) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  // Rounded inwards to whole pages, so that neighbouring data survives: with 4096-byte pages and p
  // on a page boundary, 100 to 9000 drops only 4096 to 8192.
  const uintptr_t start = ((uintptr_t)p + from + page - 1) / page * page;
  const uintptr_t end = ((uintptr_t)p + to) / page * page;
  if (end > start) madvise((void *)start, end - start, MADV_DONTNEED);
}
