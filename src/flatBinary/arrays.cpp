/* Large arrays of the core's scratch: mapped on their own, taken from the
 * heap, or taken from a scorer's workspace. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "flatBinary_internal.h"

// Hands out and takes back buffers in matched pairs: a block from alloc_array goes back through
// free_array with the same bytes and mapped, one from scratch_array through free_scratch with the
// same work.
void *alloc_array(size_t bytes, int mapped, int zeroed) {
  if (!mapped) return zeroed ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
  // Anonymous pages start out as zeros, so zeroed needs no step here.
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
  // Rounded inward to whole pages: with p page-aligned, 4096-byte pages, from 100 and to 9000,
  // bytes 4096 to 8191 are dropped.
  const uintptr_t start = ((uintptr_t)p + from + page - 1) / page * page;
  const uintptr_t end = ((uintptr_t)p + to) / page * page;
  if (end > start) madvise((void *)start, end - start, MADV_DONTNEED);
}

void *scratch_array(struct svdwork *work, size_t bytes, int zeroed) {
  if (!work) return alloc_array(bytes, 0, zeroed);
  void *const p = svdWorkAlloc(work, bytes);
  if (p && zeroed) memset(p, 0, bytes);
  return p;
}

void free_scratch(struct svdwork *work, void *p) {
  if (work)
    svdWorkFree(work, p);
  else
    free(p);
}
