/* A run cut into pieces: the windows of a site range (--region) and a
 * share of the splits (--part), as the piece runs and merge both count
 * them. */
#ifndef FLATRANK_CLI_PIECES_H
#define FLATRANK_CLI_PIECES_H

#include <string>

#include <CLI/CLI.hpp>

/* Sites first to last, 1-based, of --region FIRST-LAST. */
struct site_range {
  long first, last;
};

/* Part index of count, 1-based, of --part I/N. */
struct part_choice {
  long index, count;
};

/* Parse the option texts; 0 when the text is not of the form. */
int parse_region(const std::string &text, struct site_range *r);
int parse_part(const std::string &text, struct part_choice *p);

CLI::Option *add_region_option(CLI::App *sub, std::string *text);
CLI::Option *add_part_option(CLI::App *sub, std::string *text);

/* The windows [*begin, *end) of a run of windows windows step sites apart
 * (the first at site 1) whose first site lies in r. */
void region_windows(const struct site_range *r, long step, long windows, long *begin, long *end);

/* The splits [*begin, *end) of part p of count splits: consecutive
 * shares whose sizes differ by at most one. */
void part_splits(const struct part_choice *p, long count, long *begin, long *end);

#endif
