/* The quartets around the edges of score and windows: what they name and
 * how tables, logs and the verdict show it. */
#include "quartet_verdict.h"

#include "analysis.h"

// Carries the quartets' results from the library to the text outputs: the split list becomes the
// library's edges, and each edge's three shares become three table cells. The header and the cells
// are written by separate calls, so both must come at the same place in their rows or the columns
// shift.
const char *const EDGE_STATISTIC_HELP =
    "svd: the SVD score at --rank alone; robust: also, for each edge of --tree --nni, the "
    "shares q1, q2, q3 of the weight of the quartets around it (one taxon from each of its "
    "four subtrees, scored by the robust statistic of tree) that pick its split and each "
    "interchange, and their winner, last in the table";

std::vector<flatrank::EdgeSplits> interface_edges(const struct split_list *list) {
  return flatrank::edges_with_interchanges(interface_split_set(list));
}

// Sets the threads alone; the number drawn and the seed stay as the library's type gives them, and
// the log prints them from there.
flatrank::EdgeQuartetOptions edge_quartet_options(int threads) {
  flatrank::EdgeQuartetOptions o;
  o.threads = threads;
  return o;
}

void write_share_header(struct table *t, const std::string &prefix) {
  for (const char *q : {"q1", "q2", "q3"}) table_text(t, (prefix + q).c_str());
}

// Zero is a real share and is printed; a negative one becomes NA, so a row keeps its three cells:
// 0.7, -1, 0.3 gives 0.7, NA, 0.3.
void write_share_cells(struct table *t, const flatrank::EdgeQuartets *q) {
  for (int s = 0; s < 3; s++)
    if (q && q->share[s] >= 0.0)
      table_number(t, q->share[s]);
    else
      table_na(t);
}

void log_edge_quartet_setting(FILE *fp, const flatrank::EdgeQuartetOptions *o) {
  fprintf(fp,
          "quartets around each edge: every choice of one taxon from each of its four subtrees, "
          "or %ld of them drawn with seed %llu where there are more; each scored by the robust "
          "statistic on the sites its four taxa share\n",
          o->quartets, (unsigned long long)o->seed);
}
