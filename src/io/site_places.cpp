/* What the readers of genome files and of loci share: rows that grow a
 * site at a time, the places of the sites, and the notes for the log. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "io_internal.h"

/* Rows grow by half again, so that a genome of unknown length costs a few
 * copies of each row at most; glibc moves large blocks without copying. */
static size_t grown_room(size_t room) { return room < 4096 ? 4096 : room + room / 2; }

int rows_room(struct row_builder *b, size_t more, const char *path, struct io_error *err) {
  if (b->length + more < b->room) return 1;
  if (b->length + more >= 0x7fffffff)
    return io_fail(err, "%s: more sites than can be counted (%zu)", path, b->length + more);
  size_t room = grown_room(b->room);
  if (room <= b->length + more) room = b->length + more + 1;
  if (room > 0x7fffffff) room = 0x7fffffff;
  for (int t = 0; t < b->aln->taxa; t++) {
    char *const row = (char *)realloc(b->aln->rows[t], room);
    if (!row)
      return io_fail(err, "%s: out of memory for the sites of taxon '%s' after %zu sites", path,
                     b->aln->names[t], b->length);
    b->aln->rows[t] = row;
  }
  b->room = room;
  return 1;
}

int rows_add_taxon(struct row_builder *b, const char *name, char fill, const char *path,
                   struct io_error *err) {
  if (!add_taxon(b->aln, name, strlen(name), path, err)) return 0;
  const int t = b->aln->taxa - 1;
  char *const row = (char *)realloc(b->aln->rows[t], b->room > 0 ? b->room : 1);
  if (!row) return io_fail(err, "%s: out of memory for the sites of taxon '%s'", path, name);
  memset(row, fill, b->length);
  b->aln->rows[t] = row;
  return 1;
}

void rows_finish(struct row_builder *b) {
  for (int t = 0; t < b->aln->taxa; t++) {
    char *const row = (char *)realloc(b->aln->rows[t], b->length + 1);
    if (row) b->aln->rows[t] = row;
    b->aln->rows[t][b->length] = '\0';
  }
  b->room = b->length + 1;
}

int places_begin_sequence(struct site_places *p, const char *name, int first) {
  /* Grown by doubling, as a set of many loci needs; first holds one more,
   * the sites' end. */
  const size_t count = (size_t)p->count;
  const int names = room_for_one((void **)&p->names, count, sizeof *p->names);
  const int firsts = room_for_one((void **)&p->first, count + 1, sizeof *p->first);
  const int ends = room_for_one((void **)&p->end, count, sizeof *p->end);
  char *const copy = strdup(name);
  if (!names || !firsts || !ends || !copy) {
    free(copy);
    return 0;
  }
  p->names[p->count] = copy;
  p->first[p->count] = first;
  p->end[p->count] = 0;
  p->count++;
  return 1;
}

/* The positions' room, kept beside the array: a power of two from 4096. */
static size_t position_room(size_t site) {
  size_t room = 4096;
  while (room <= site) room *= 2;
  return room;
}

int places_add_position(struct site_places *p, size_t site, long position) {
  if (site == 0 || (site >= 4096 && (site & (site - 1)) == 0)) {
    long *const grown = (long *)realloc(p->position, position_room(site) * sizeof *grown);
    if (!grown) return 0;
    p->position = grown;
  }
  p->position[site] = position;
  return 1;
}

int places_finish(struct site_places *p, int sites) {
  if (p->count == 0) return 1;
  p->first[p->count] = sites;
  if (p->position && sites > 0) {
    long *const kept = (long *)realloc(p->position, (size_t)sites * sizeof *kept);
    if (kept) p->position = kept;
  }
  return 1;
}

void free_site_places(struct site_places *p) {
  for (int q = 0; q < p->count; q++) free(p->names[q]);
  free(p->names);
  free(p->first);
  free(p->end);
  free(p->position);
  memset(p, 0, sizeof *p);
}

/* A note is as long as it needs: the genome's chromosomes make a long one. */
int add_note(struct alignment *aln, const char *format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = vsnprintf(NULL, 0, format, args);
  va_end(args);
  char *const text = length < 0 ? NULL : (char *)malloc((size_t)length + 1);
  if (text) vsnprintf(text, (size_t)length + 1, format, again);
  va_end(again);
  if (!text || !room_for_one((void **)&aln->note, (size_t)aln->notes, sizeof *aln->note)) {
    free(text);
    return 0;
  }
  aln->note[aln->notes++] = text;
  return 1;
}
