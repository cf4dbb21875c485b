/* Site ranges and shares of splits, from their option texts to the windows
 * and splits that they hold. */
#include "pieces.h"

#include "flatrank.hpp"
#include "io.h"

#include <errno.h>
#include <stdlib.h>

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace pieces_local {

/* A positive whole number in text from *pos up to the first character
 * outside the digits; *pos moves past it.  0 when there is none or it
 * does not fit 62 bits. */
static long read_count(const std::string &text, size_t *pos) {
  const size_t from = *pos;
  long n = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    if (n > (1L << 58)) return 0;
    n = n * 10 + (text[*pos] - '0');
    (*pos)++;
  }
  return *pos > from ? n : 0;
}

/* Two positive numbers joined by sep, and nothing else. */
static int parse_pair(const std::string &text, char sep, long *a, long *b) {
  size_t pos = 0;
  *a = read_count(text, &pos);
  if (*a < 1 || pos >= text.size() || text[pos] != sep) return 0;
  pos++;
  *b = read_count(text, &pos);
  return *b >= 1 && pos == text.size();
}

}  // namespace pieces_local

int parse_region(const std::string &text, struct site_range *r) {
  return pieces_local::parse_pair(text, '-', &r->first, &r->last) && r->first <= r->last;
}

int parse_part(const std::string &text, struct part_choice *p) {
  return pieces_local::parse_pair(text, '/', &p->index, &p->count) && p->index <= p->count;
}

CLI::Option *add_region_option(CLI::App *sub, std::string *text) {
  return sub->add_option("--region", *text,
                  "only the windows whose first site lies in FIRST-LAST (1-based), or on "
                  "chromosomes whose first position lies in CHROM or CHROM:START-END (read "
                  "through a VCF/BCF's index), a piece of the whole run for merge")
      ->check([](const std::string &s) -> std::string {
        struct site_range r;
        char chrom[256];
        long start, end;
        if (parse_region(s, &r) ||
            parse_genome_region(s.c_str(), chrom, sizeof chrom, &start, &end))
          return "";
        return "--region takes FIRST-LAST, two sites from 1 with FIRST <= LAST, or CHROM or "
               "CHROM:START-END, not '" + s + "'";
      });
}

CLI::Option *add_part_option(CLI::App *sub, std::string *text) {
  return sub->add_option("--part", *text,
                  "only part I of N of the splits (consecutive shares), a piece of the whole "
                  "run for merge")
      ->check([](const std::string &s) -> std::string {
        struct part_choice p;
        if (parse_part(s, &p)) return "";
        return "--part takes I/N, two whole numbers from 1 with I <= N, not '" + s + "'";
      });
}

void region_windows(const struct site_range *r, long step, long windows, long *begin, long *end) {
  /* Window k starts at site k * step + 1. */
  long b = (r->first - 1 + step - 1) / step;
  long e = (r->last - 1) / step + 1;
  if (b > windows) b = windows;
  if (e > windows) e = windows;
  *begin = b;
  *end = e > b ? e : b;
}

void part_splits(const struct part_choice *p, long count, long *begin, long *end) {
  const flatrank::SplitRange r = flatrank::part_splits(p->index, p->count, count);
  *begin = r.begin;
  *end = r.end;
}
