/* Tab-separated tables. */
#include "table.h"

// Streams rows cell by cell to the caller's file, with a count of the row's cells deciding whether
// a tab comes first.
void table_begin(struct table *t, FILE *fp) {
  t->fp = fp;
  t->cells = 0;
}

static void separate(struct table *t) {
  if (t->cells++) fputc('\t', t->fp);
}

void table_text(struct table *t, const char *text) {
  separate(t);
  fputs(text, t->fp);
}

void table_int(struct table *t, long value) {
  separate(t);
  fprintf(t->fp, "%ld", value);
}

void table_number(struct table *t, double value) {
  separate(t);
  fprintf(t->fp, SCORE_FORMAT, value);
}

void table_na(struct table *t) { table_text(t, "NA"); }

void table_end_row(struct table *t) {
  fputc('\n', t->fp);
  // Without this reset the next row would open with a tab.
  t->cells = 0;
}
