// The quartets around each edge of a tree under one quartet scoring, on the
// whole alignment and in windows: which statistic makes the per-edge
// shares of flatrank score/windows --statistic robust right.
//
//     edge_shares ALIGNMENT TREE WINDOW svd|robust RANK power|z
//
// prints, per edge, the tree split's share q1 on the whole alignment, the
// winner there and the share of the windows of WINDOW sites in which the
// tree split wins.  A benchmark, never a test.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"

static int winner_of(const flatrank::EdgeQuartets &q) {
  int best = 0;
  for (int s = 1; s < 3; s++)
    if (q.share[s] > q.share[best]) best = s;
  return q.share[best] >= 0.0 ? best : -1;
}

int main(int argc, char **argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: edge_shares ALIGNMENT TREE WINDOW svd|robust RANK power|z\n");
    return 1;
  }
  const flatrank::Alignment aln = flatrank::read_alignment(argv[1]);
  std::vector<char *> names;
  for (const std::string &n : aln.names()) names.push_back(const_cast<char *>(n.c_str()));
  struct tree t;
  struct io_error err;
  if (!read_tree(argv[2], names.data(), aln.taxa(), &t, &err)) {
    fprintf(stderr, "%s\n", err.text);
    return 1;
  }
  struct split_list list;
  tree_splits(&t, aln.taxa(), 1, &list);
  std::vector<flatrank::EdgeSplits> edges;
  std::vector<std::string> label;
  for (int i = 0; i + 2 < list.count; i += 3) {
    const auto side = [&](int k) {
      return flatrank::Split(list.splits[k].taxa, list.splits[k].taxa + list.splits[k].size);
    };
    edges.push_back({side(i), side(i + 1), side(i + 2)});
    std::string text;
    for (const int x : edges.back().tree) text += (text.empty() ? "" : ",") + aln.names()[(size_t)x];
    label.push_back(text);
  }
  flatrank::EdgeQuartetOptions o;
  o.statistic = std::string(argv[4]) == "svd" ? flatrank::Statistic::svd : flatrank::Statistic::robust;
  o.rank = atoi(argv[5]);
  o.weight = std::string(argv[6]) == "z" ? flatrank::QuartetWeight::z : flatrank::QuartetWeight::power;
  o.threads = 4;
  const int size = atoi(argv[3]);
  std::vector<flatrank::SiteRange> windows;
  for (int first = 0; first + size <= aln.sites(); first += size) windows.push_back({first, size});
  const std::vector<flatrank::EdgeQuartets> whole =
      flatrank::edge_quartets(aln, {flatrank::SiteRange{0, aln.sites()}}, edges, o);
  const std::vector<flatrank::EdgeQuartets> each = flatrank::edge_quartets(aln, windows, edges, o);
  for (size_t e = 0; e < edges.size(); e++) {
    long wins = 0;
    for (size_t w = 0; w < windows.size(); w++) wins += winner_of(each[w * edges.size() + e]) == 0;
    printf("%s\tq1 %.3f\twinner %d\twindows won %ld of %zu\n", label[e].c_str(), whole[e].share[0],
           winner_of(whole[e]), wins, windows.size());
  }
  free_split_list(&list);
  free_tree(&t);
  return 0;
}
