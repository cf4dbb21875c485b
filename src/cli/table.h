/* The tab-separated table writer of every subcommand: a header line, then
 * rows of cells; numbers as the classic program prints scores, NA where a
 * value is missing. */
#ifndef FLATRANK_CLI_TABLE_H
#define FLATRANK_CLI_TABLE_H

#include <stdio.h>

struct table {
  FILE *fp;
  int cells; /* cells written in the current row */
};

void table_begin(struct table *t, FILE *fp);
void table_text(struct table *t, const char *text);
void table_int(struct table *t, long value);
void table_number(struct table *t, double value);
void table_na(struct table *t);
void table_end_row(struct table *t);

/* The way every score and margin is printed, in tables and trees alike. */
#define SCORE_FORMAT "%1.15f"

#endif
