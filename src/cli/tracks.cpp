/* bedGraph and BED of the windows, for genome browsers. */
#include "tracks.h"

#include "split_input.h"
#include "table.h"

// Turns the window table into text tracks: a bedGraph with a track per split and per compared
// edge, and a BED whose entries are named by winners. Scores and outcomes both lie row by row,
// list->count cells to a window, and places[k] must belong to wt.windows[k]. The bedGraph first
// trims the places here so that neighbours abut, while the BED keeps them whole. Windows without
// scores get no line in either.
std::vector<track_place> bedgraph_intervals(const std::vector<track_place> &windows, long size,
                                            long step) {
  if (step >= size || size == 0) return windows;
  std::vector<track_place> out = windows;
  // With size 100 and step 20 the lead is 40: the window 0-100 gives 40-60 and the next, 20-120,
  // gives 60-80. An odd difference rounds down alike for all windows, so the intervals still meet.
  const long lead = (size - step) / 2;
  for (track_place &p : out) {
    const long from = p.start + lead;
    // A window too short to hold the lead keeps its start, since moving it would put the start at
    // or past the end.
    if (from < p.end) p.start = from;
    if (p.start + step < p.end) p.end = p.start + step;
  }
  return out;
}

/* A track's header line: its name and what it shows, quoted. */
static void track_line(FILE *fp, const std::string &name, const std::string &description) {
  fprintf(fp, "track type=bedGraph name=\"%s\" description=\"%s\"\n", name.c_str(),
          description.c_str());
}

// The window's row of scores, one per split, or null for a window without them, which the caller
// must test before indexing.
static const double *row_scores(const flatrank::WindowTable &wt, size_t k, int splits) {
  return wt.windows[k].scored ? &wt.scores[k * (size_t)splits] : nullptr;
}

static void value_line(FILE *fp, const track_place &p, double value) {
  fprintf(fp, "%s\t%ld\t%ld\t" SCORE_FORMAT "\n", p.chrom.c_str(), p.start, p.end, value);
}

void write_bedgraph(FILE *fp, const struct split_list *list, char *const *names,
                    const flatrank::WindowTable &wt, const std::vector<edge_splits> &edges,
                    const std::vector<track_place> &places) {
  const std::vector<track_place> at = bedgraph_intervals(places, wt.size, wt.step);
  for (int i = 0; i < list->count; i++) {
    const std::string taxa = split_taxa_text(&list->splits[i], names);
    track_line(fp, "score " + taxa, "flatrank score of split " + taxa);
    // The table is read down a column here, because a track's lines must all follow its own
    // header.
    for (size_t k = 0; k < wt.windows.size(); k++)
      if (wt.windows[k].scored) value_line(fp, at[k], row_scores(wt, k, list->count)[i]);
  }
  for (const edge_splits &e : edges) {
    if (e.alternatives == 0) continue;
    const struct split *const sp = &list->splits[e.tree];
    const std::string taxa = split_taxa_text(sp, names);
    track_line(fp, "margin " + taxa,
               "flatrank margin of edge " + std::to_string(sp->edge) + " (" + taxa +
                   ") over its interchanges");
    for (size_t k = 0; k < wt.windows.size(); k++) {
      // An edge's outcome sits in the column of its tree split: with 7 splits, window 2 and tree
      // split 3 it is cell 17.
      const edge_outcome &o = wt.outcome[k * (size_t)list->count + (size_t)e.tree];
      // A window without a winner leaves a gap in the track, not a margin of 0.
      if (o.winner != WINNER_NA) value_line(fp, at[k], o.margin);
    }
  }
}

/* The split of the list that scores lowest in the window (the first of
 * equal ones). */
static int lowest_split(const double *scores, int splits) {
  int best = 0;
  for (int i = 1; i < splits; i++)
    if (scores[i] < scores[best]) best = i;
  return best;
}

/* The split that wins an edge's comparison, or the tie. */
static std::string edge_winner_text(const struct split_list *list, char *const *names,
                                    const edge_splits &e, const edge_outcome &o) {
  // Whatever is not one of the three named winners becomes -1 and is written as a tie.
  const int winner = o.winner == WINNER_TREE ? e.tree
                     : o.winner == WINNER_ALT1 ? e.alt[0]
                     : o.winner == WINNER_ALT2 ? e.alt[1]
                                               : -1;
  return winner < 0 ? "tie" : split_taxa_text(&list->splits[winner], names);
}

static void bed_line(FILE *fp, const track_place &p, const std::string &name) {
  fprintf(fp, "%s\t%ld\t%ld\t%s\t0\t.\n", p.chrom.c_str(), p.start, p.end, name.c_str());
}

void write_bed(FILE *fp, const struct split_list *list, char *const *names,
               const flatrank::WindowTable &wt, const std::vector<edge_splits> &edges,
               const std::vector<track_place> &places) {
  bool nni = false;
  // One edge with alternatives is enough to name the entries by edge; a window then gets a line
  // for each such edge, all on the same interval.
  for (const edge_splits &e : edges) nni = nni || e.alternatives > 0;
  fprintf(fp, "track name=\"flatrank windows\" description=\"%s\"\n",
          nni ? "each window and edge, named edge:winning split (tree, an interchange, or tie)"
              : "each window, named by the split that scores lowest");
  for (size_t k = 0; k < wt.windows.size(); k++) {
    const double *const scores = row_scores(wt, k, list->count);
    if (!scores) continue;
    if (!nni) {
      bed_line(fp, places[k], split_taxa_text(&list->splits[lowest_split(scores, list->count)],
                                              names));
      continue;
    }
    for (const edge_splits &e : edges) {
      if (e.alternatives == 0) continue;
      const edge_outcome &o = wt.outcome[k * (size_t)list->count + (size_t)e.tree];
      bed_line(fp, places[k],
               "e" + std::to_string(list->splits[e.tree].edge) + ":" +
                   edge_winner_text(list, names, e, o));
    }
  }
}
