/* The window table as genome browsers read it: a bedGraph of one track per
 * split (its score) and per tree edge (its margin), and a BED of the
 * windows named by the winning split. */
#ifndef FLATRANK_CLI_TRACKS_H
#define FLATRANK_CLI_TRACKS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "edge_margins.h"
#include "flatrank.hpp"
#include "io.h"

/* A window's place in a browser: its sequence and its positions from 0,
 * the end excluded. */
struct track_place {
  std::string chrom;
  long start, end;
};

/* The interval of each window that a bedGraph gives its value: the whole
 * window when windows do not overlap, else the step around its middle, so
 * that intervals never overlap. */
std::vector<track_place> bedgraph_intervals(const std::vector<track_place> &windows, long size,
                                            long step);

/* Tracks of the windows with scores; places are one per window. */
void write_bedgraph(FILE *fp, const struct split_list *list, char *const *names,
                    const flatrank::WindowTable &wt, const std::vector<edge_splits> &edges,
                    const std::vector<track_place> &places);
void write_bed(FILE *fp, const struct split_list *list, char *const *names,
               const flatrank::WindowTable &wt, const std::vector<edge_splits> &edges,
               const std::vector<track_place> &places);

#endif
