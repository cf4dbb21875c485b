/* Tree edges against their interchanges: margins, winners, tallies. */
#include "edge_margins.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "split_input.h"

std::vector<edge_splits> list_edge_splits(const struct split_list *list) {
  std::vector<edge_splits> out;
  for (int i = 0; i < list->count; i++) {
    if (list->splits[i].role != ROLE_TREE) continue;
    struct edge_splits e = {i, {-1, -1}, 0};
    for (int j = 0; j < list->count && e.alternatives < 2; j++)
      if (list->splits[j].role == ROLE_ALTERNATIVE && list->splits[j].edge == list->splits[i].edge)
        e.alt[e.alternatives++] = j;
    out.push_back(e);
  }
  return out;
}

double printed_value(double value) {
  char text[64];
  snprintf(text, sizeof text, SCORE_FORMAT, value);
  const double rounded = strtod(text, NULL);
  return rounded == 0.0 ? 0.0 : rounded;
}

struct edge_outcome compare_edge(const struct edge_splits *e, const double *scores) {
  struct edge_outcome o = {WINNER_NA, 0.0, WINNER_NA};
  if (!scores || e->alternatives == 0) return o;
  int best = 0;
  if (e->alternatives == 2 && scores[e->alt[1]] < scores[e->alt[0]]) best = 1;
  o.margin = printed_value(scores[e->alt[best]] - scores[e->tree]);
  if (o.margin > 0.0)
    o.winner = WINNER_TREE;
  else if (o.margin == 0.0)
    o.winner = WINNER_TIE;
  else
    o.winner = best == 0 ? WINNER_ALT1 : WINNER_ALT2;
  return o;
}

static const char *const winner_names[] = {"NA", "tree", "alt1", "alt2", "tie"};

const char *edge_winner_name(enum edge_winner w) { return winner_names[w]; }

enum edge_winner edge_winner_of_name(const char *name) {
  for (int w = WINNER_TREE; w <= WINNER_TIE; w++)
    if (!strcmp(name, winner_names[w])) return (enum edge_winner)w;
  return WINNER_NA;
}

void write_edge_header(struct table *t, const struct split_list *list,
                       const std::vector<edge_splits> &edges, char *const *names) {
  for (const edge_splits &e : edges) {
    if (e.alternatives == 0) continue;
    const std::string taxa = split_taxa_text(&list->splits[e.tree], names);
    table_text(t, (taxa + ":margin").c_str());
    table_text(t, (taxa + ":winner").c_str());
  }
}

void write_edge_cells(struct table *t, const std::vector<edge_splits> &edges,
                      const double *scores) {
  for (const edge_splits &e : edges) {
    if (e.alternatives == 0) continue;
    const struct edge_outcome o = compare_edge(&e, scores);
    if (o.winner == WINNER_NA)
      table_na(t);
    else
      table_number(t, o.margin);
    table_text(t, edge_winner_name(o.winner));
  }
}

/* The quartets' winner of a window into their tally, beside the SVD's. */
static void tally_quartets(struct quartet_tally *t, const struct edge_outcome *o) {
  if (o->quartets == WINNER_NA) return;
  t->scored++;
  t->wins += o->quartets == WINNER_TREE;
  t->ties += o->quartets == WINNER_TIE;
  t->losses[0] += o->quartets == WINNER_ALT1;
  t->losses[1] += o->quartets == WINNER_ALT2;
  t->disagree += o->winner != WINNER_NA && o->winner != o->quartets;
}

void tally_outcome(struct edge_tally *t, const struct edge_outcome *o) {
  tally_quartets(&t->quartets, o);
  switch (o->winner) {
    case WINNER_NA:
      return;
    case WINNER_TREE:
      t->wins++;
      break;
    case WINNER_TIE:
      t->ties++;
      break;
    case WINNER_ALT1:
      t->losses[0]++;
      break;
    case WINNER_ALT2:
      t->losses[1]++;
      break;
  }
  t->margins.push_back(o->margin);
}

/* The middle margin; of an even count, the mean of the middle two. */
static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

static const char EDGE_KEY[] = "edge ";
/* The key of an edge's line of the quartets: "edge 3 quartets". */
static const char QUARTETS_KEY[] = " quartets";

static void log_quartet_tally(FILE *fp, const edge_tally &t) {
  const struct quartet_tally *const q = &t.quartets;
  fprintf(fp,
          "%s%d%s: %s: by the quartets around it the tree split wins %ld, loses %ld (alt1 %ld, "
          "alt2 %ld), ties %ld of %ld windows; they and the SVD score name different winners in "
          "%ld\n",
          EDGE_KEY, t.edge, QUARTETS_KEY, t.taxa.c_str(), q->wins, q->losses[0] + q->losses[1],
          q->losses[0], q->losses[1], q->ties, q->scored, q->disagree);
}

void log_edge_tallies(FILE *fp, const std::vector<edge_tally> &tallies) {
  for (const edge_tally &t : tallies) {
    const long scored = (long)t.margins.size();
    fprintf(fp,
            "%s%d: %s: the tree split wins %ld, loses %ld (alt1 %ld, alt2 %ld), ties %ld of %ld "
            "windows with scores; median margin ",
            EDGE_KEY, t.edge, t.taxa.c_str(), t.wins, t.losses[0] + t.losses[1], t.losses[0],
            t.losses[1], t.ties, scored);
    if (scored)
      fprintf(fp, SCORE_FORMAT "\n", printed_value(median(t.margins)));
    else
      fputs("NA\n", fp);
    if (t.quartets.scored > 0) log_quartet_tally(fp, t);
  }
}

bool is_edge_tally_line(const std::string &key) {
  const size_t n = sizeof EDGE_KEY - 1;
  if (key.size() <= n || key.compare(0, n, EDGE_KEY) != 0) return false;
  const size_t end = key.find_first_not_of("0123456789", n);
  return end > n && (end == std::string::npos || key.compare(end, std::string::npos, QUARTETS_KEY) == 0);
}
