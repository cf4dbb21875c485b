/* A tree back to Newick, its internal edges labelled, and a tree rooted
 * anew on the edge of an outgroup (or, where none parts it, what does
 * nearly). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "io.h"

/* A name as Newick reads it back: quoted when it holds a blank or one of
 * the grammar's characters, a quote inside doubled. */
static void append_name(std::string *out, const char *name) {
  if (*name && !strpbrk(name, " \t\r\n()[]':;,")) {
    out->append(name);
    return;
  }
  out->push_back('\'');
  for (const char *c = name; *c; c++) {
    if (*c == '\'') out->push_back('\'');
    out->push_back(*c);
  }
  out->push_back('\'');
}

/* The shortest decimal form that reads back to the same length. */
static void append_length(std::string *out, double length) {
  char text[40];
  for (int digits = 6; digits <= 17; digits++) {
    snprintf(text, sizeof text, "%.*g", digits, length);
    if (strtod(text, NULL) == length) break;
  }
  out->push_back(':');
  out->append(text);
}

static void close_node(const struct tree *t, int v, char *const *names, char *const *edge_labels,
                       std::string *out) {
  const struct tree_node *const n = &t->node[v];
  if (n->taxon >= 0) append_name(out, names[n->taxon]);
  if (n->edge > 0 && edge_labels && edge_labels[n->edge]) append_name(out, edge_labels[n->edge]);
  if (n->has_length && v != t->root) append_length(out, n->length);
}

/* Walks the tree in order without recursion: down the first children,
 * then across to siblings, closing groups on the way up. */
static void write_nodes(const struct tree *t, char *const *names, char *const *edge_labels,
                        std::string *out) {
  int v = t->root;
  for (;;) {
    while (t->node[v].first_child >= 0) {
      out->push_back('(');
      v = t->node[v].first_child;
    }
    close_node(t, v, names, edge_labels, out);
    while (v != t->root && t->node[v].next_sibling < 0) {
      v = t->node[v].parent;
      out->push_back(')');
      close_node(t, v, names, edge_labels, out);
    }
    if (v == t->root) break;
    out->push_back(',');
    v = t->node[v].next_sibling;
  }
  out->push_back(';');
}

char *tree_newick(const struct tree *t, char *const *names, char *const *edge_labels) {
  try {
    std::string text;
    write_nodes(t, names, edge_labels, &text);
    char *const copy = (char *)malloc(text.size() + 1);
    if (copy) memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  } catch (const std::bad_alloc &) {
    return NULL;
  }
}

/* ---- rooting ------------------------------------------------------------- */

/* The tree as undirected edges: per node its neighbours, and per edge its
 * length and number, both ends alike. */
struct link {
  int to;
  double length;
  int has_length;
  int edge;
};

/* Each node's links; a root of two children is left out, its two edges
 * joined into one (their lengths added).  Returns the node to start from. */
static int unrooted_links(const struct tree *t, std::vector<std::vector<link>> *links) {
  links->assign((size_t)t->nodes, std::vector<link>());
  const struct tree_node *const root = &t->node[t->root];
  const int first = root->first_child;
  const int second = first >= 0 ? t->node[first].next_sibling : -1;
  const bool joined = second >= 0 && t->node[second].next_sibling < 0;
  for (int v = 0; v < t->nodes; v++) {
    const struct tree_node *const n = &t->node[v];
    if (n->parent < 0 || (joined && n->parent == t->root)) continue;
    (*links)[(size_t)n->parent].push_back({v, n->length, n->has_length, n->edge});
    (*links)[(size_t)v].push_back({n->parent, n->length, n->has_length, n->edge});
  }
  if (!joined) return t->root;
  const struct tree_node *const a = &t->node[first];
  const struct tree_node *const b = &t->node[second];
  const struct link ab = {second, a->length + b->length, a->has_length || b->has_length,
                          a->edge > b->edge ? a->edge : b->edge};
  (*links)[(size_t)first].insert((*links)[(size_t)first].begin(), ab);
  (*links)[(size_t)second].push_back({first, ab.length, ab.has_length, ab.edge});
  return first;
}

/* Nodes in an order where each comes after the one it was reached from. */
static std::vector<int> reach_order(const std::vector<std::vector<link>> &links, int start,
                                    std::vector<int> *from) {
  std::vector<int> order(1, start);
  from->assign(links.size(), -2);
  (*from)[(size_t)start] = -1;
  for (size_t k = 0; k < order.size(); k++)
    for (const link &l : links[(size_t)order[k]])
      if ((*from)[(size_t)l.to] == -2) {
        (*from)[(size_t)l.to] = order[k];
        order.push_back(l.to);
      }
  return order;
}

/* Appends node v, reached from node from over link up, below node p of
 * the output, and everything beyond it; breadth first, without recursion. */
static void copy_beyond(const struct tree *t, const std::vector<std::vector<link>> &links, int v,
                        int from, const struct link &up, int p, struct tree *out) {
  struct frame {
    int v, from, copy;
  };
  std::vector<frame> todo;
  auto add = [&](int node, const struct link &l, int parent) {
    const int k = out->nodes++;
    struct tree_node *const n = &out->node[k];
    *n = {parent, -1, -1, t->node[node].taxon, l.length, l.has_length, l.edge};
    if (out->node[parent].first_child < 0) {
      out->node[parent].first_child = k;
    } else {
      int s = out->node[parent].first_child;
      while (out->node[s].next_sibling >= 0) s = out->node[s].next_sibling;
      out->node[s].next_sibling = k;
    }
    return k;
  };
  todo.push_back({v, from, add(v, up, p)});
  for (size_t k = 0; k < todo.size(); k++) {
    const frame f = todo[k];
    for (const link &l : links[(size_t)f.v])
      if (l.to != f.from) todo.push_back({l.to, f.v, add(l.to, l, f.copy)});
  }
}

int tree_rooted_at(const struct tree *t, const char *outgroup, int taxa, struct tree *rooted) {
  memset(rooted, 0, sizeof *rooted);
  rooted->root = -1;
  try {
    std::vector<std::vector<link>> links;
    const int start = unrooted_links(t, &links);
    std::vector<int> from;
    const std::vector<int> order = reach_order(links, start, &from);
    int wanted = 0;
    for (int i = 0; i < taxa; i++) wanted += outgroup[i] != 0;
    /* Per node, the taxa beyond it and how many are of the outgroup. */
    std::vector<int> below(links.size(), 0), in_group(links.size(), 0);
    int lower = -1;
    for (size_t k = order.size(); k-- > 1;) {
      const int v = order[k];
      const int taxon = t->node[v].taxon;
      if (taxon >= 0) {
        below[(size_t)v]++;
        in_group[(size_t)v] += outgroup[taxon] != 0;
      }
      if ((below[(size_t)v] == wanted && in_group[(size_t)v] == wanted) ||
          (below[(size_t)v] == taxa - wanted && in_group[(size_t)v] == 0))
        lower = v;
      below[(size_t)from[(size_t)v]] += below[(size_t)v];
      in_group[(size_t)from[(size_t)v]] += in_group[(size_t)v];
    }
    if (lower < 0 || wanted == 0 || wanted == taxa) return 0;
    const int upper = from[(size_t)lower];
    struct link edge = {};
    for (const link &l : links[(size_t)lower])
      if (l.to == upper) edge = l;
    rooted->node = (struct tree_node *)calloc((size_t)t->nodes + 1, sizeof *rooted->node);
    if (!rooted->node) return -1;
    rooted->nodes = 1;
    rooted->root = 0;
    rooted->node[0] = {-1, -1, -1, -1, 0.0, 0, 0};
    /* The outgroup first; the edge's number (its label) goes with the
     * other side, and each side gets half the edge's length. */
    const bool lower_is_outgroup = in_group[(size_t)lower] == wanted;
    const int out_end = lower_is_outgroup ? lower : upper;
    const int in_end = lower_is_outgroup ? upper : lower;
    struct link half = edge;
    half.length = edge.length / 2.0;
    struct link out_half = half;
    out_half.edge = 0;
    copy_beyond(t, links, out_end, in_end, out_half, 0, rooted);
    copy_beyond(t, links, in_end, out_end, half, 0, rooted);
    return 1;
  } catch (const std::bad_alloc &) {
    free_tree(rooted);
    return -1;
  }
}

/* Per node of t, the taxa below it as flags. */
static std::vector<std::vector<char>> taxa_below(const struct tree *t, int taxa) {
  std::vector<std::vector<char>> below((size_t)t->nodes, std::vector<char>((size_t)taxa, 0));
  std::vector<int> order = {t->root};
  for (size_t k = 0; k < order.size(); k++)
    for (int c = t->node[order[k]].first_child; c >= 0; c = t->node[c].next_sibling)
      order.push_back(c);
  for (size_t k = order.size(); k-- > 0;) {
    const int v = order[k];
    if (t->node[v].taxon >= 0) below[(size_t)v][(size_t)t->node[v].taxon] = 1;
    const int up = t->node[v].parent;
    if (up >= 0)
      for (int i = 0; i < taxa; i++) below[(size_t)up][(size_t)i] |= below[(size_t)v][(size_t)i];
  }
  return below;
}

/* The names of the taxa flagged in side, comma-separated. */
static std::string names_of(const std::vector<char> &side, char *const *names) {
  std::string text;
  for (size_t i = 0; i < side.size(); i++)
    if (side[i]) text += (text.empty() ? "" : ",") + std::string(names[i]);
  return text;
}

/* The side of an edge of t nearest the outgroup (the fewest taxa to add
 * or take away), with what it adds and leaves out. */
static std::string closest_clade(const struct tree *t, const std::vector<char> &outgroup,
                                 char *const *names) {
  const int taxa = (int)outgroup.size();
  std::vector<char> best;
  int best_distance = taxa + 1;
  for (const std::vector<char> &below : taxa_below(t, taxa)) {
    int distance = 0;
    for (int i = 0; i < taxa; i++) distance += below[(size_t)i] != outgroup[(size_t)i];
    std::vector<char> side = below;
    if (taxa - distance < distance) {
      distance = taxa - distance;
      for (char &c : side) c = !c;
    }
    if (distance < best_distance && names_of(side, names) != "") {
      best_distance = distance;
      best = side;
    }
  }
  std::vector<char> added(best), left_out(outgroup);
  for (int i = 0; i < taxa; i++) {
    added[(size_t)i] = best[(size_t)i] && !outgroup[(size_t)i];
    left_out[(size_t)i] = outgroup[(size_t)i] && !best[(size_t)i];
  }
  const std::string adds = names_of(added, names), leaves_out = names_of(left_out, names);
  std::string text = names_of(best, names) + " (";
  if (adds != "") text += "adds " + adds;
  if (adds != "" && leaves_out != "") text += "; ";
  if (leaves_out != "") text += "leaves out " + leaves_out;
  return text + ")";
}

std::string unrooted_outgroup_text(const struct tree *t, const char *outgroup, int taxa,
                                   char *const *names, const std::string &what,
                                   const std::string &where) {
  return what + ": no edge of " + where +
         " parts these taxa from all the others, so it is written unrooted; the closest clade "
         "is " +
         closest_clade(t, std::vector<char>(outgroup, outgroup + taxa), names);
}
