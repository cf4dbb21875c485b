/* The splits of a tree's internal edges and of their nearest-neighbour
 * interchanges. */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "io_internal.h"

/* Marks with mark every taxon below node v (v included). */
static void mark_below(const struct tree *t, int v, char mark, std::vector<char> *side) {
  std::vector<int> todo(1, v);
  while (!todo.empty()) {
    const int u = todo.back();
    todo.pop_back();
    if (t->node[u].taxon >= 0) (*side)[(size_t)t->node[u].taxon] = mark;
    for (int c = t->node[u].first_child; c >= 0; c = t->node[c].next_sibling) todo.push_back(c);
  }
}

/* Appends the split of the taxa marked in side (nonzero): the smaller
 * side, on a tie the one without taxon 0, its taxa increasing. */
static int append_split(const std::vector<char> &in, int edge, enum split_role role,
                        struct split_list *out) {
  const int taxa = (int)in.size();
  int marked = 0;
  for (const char c : in) marked += c != 0;
  const int want = marked < taxa - marked || (2 * marked == taxa && !in[0]) ? 1 : 0;
  const int size = want ? marked : taxa - marked;
  int *const members = (int *)malloc((size_t)size * sizeof *members);
  const int grown = room_for_one((void **)&out->splits, (size_t)out->count, sizeof *out->splits);
  if (!members || !grown) {
    free(members);
    return 0;
  }
  int k = 0;
  for (int i = 0; i < taxa; i++)
    if ((in[(size_t)i] != 0) == (want != 0)) members[k++] = i;
  out->splits[out->count++] = {size, members, edge, role};
  return 1;
}

/* The groups on the two ends of node v's edge, each end as two groups: the
 * first subtree of the end, and the others together (an end of more than
 * two subtrees is resolved that way, in the tree's order). */
struct edge_groups {
  std::vector<char> a, b, c, d;
};

static void far_end(const struct tree *t, int v, struct edge_groups *g) {
  const int parent = t->node[v].parent;
  int first = -1;
  if (parent == t->root && t->node[t->node[parent].first_child].next_sibling >= 0 &&
      t->node[t->node[t->node[parent].first_child].next_sibling].next_sibling < 0) {
    /* A root of two children: the far end is the other child's. */
    const int other = t->node[parent].first_child == v
                          ? t->node[t->node[parent].first_child].next_sibling
                          : t->node[parent].first_child;
    first = t->node[other].first_child;
    mark_below(t, first, 1, &g->c);
    for (int s = t->node[first].next_sibling; s >= 0; s = t->node[s].next_sibling)
      mark_below(t, s, 1, &g->d);
    return;
  }
  for (int s = t->node[parent].first_child; s >= 0; s = t->node[s].next_sibling) {
    if (s == v) continue;
    if (first < 0) {
      first = s;
      mark_below(t, s, 1, &g->c);
    } else {
      mark_below(t, s, 1, &g->d);
    }
  }
  if (parent != t->root) {
    /* Above the parent: every taxon not below it. */
    std::vector<char> below(g->d.size(), 0);
    mark_below(t, parent, 1, &below);
    for (size_t i = 0; i < below.size(); i++)
      if (!below[i]) g->d[i] = 1;
  }
}

static void edge_groups_of(const struct tree *t, int v, int taxa, struct edge_groups *g) {
  g->a.assign((size_t)taxa, 0);
  g->b = g->c = g->d = g->a;
  const int first = t->node[v].first_child;
  mark_below(t, first, 1, &g->a);
  for (int s = t->node[first].next_sibling; s >= 0; s = t->node[s].next_sibling)
    mark_below(t, s, 1, &g->b);
  far_end(t, v, g);
}

static std::vector<char> joined(const std::vector<char> &x, const std::vector<char> &y) {
  std::vector<char> out(x.size());
  for (size_t i = 0; i < x.size(); i++) out[i] = x[i] || y[i];
  return out;
}

/* The tree split AB|CD, then AC|BD and AD|BC. */
static int edge_splits(const struct tree *t, int v, int taxa, int with_nni,
                       struct split_list *out) {
  struct edge_groups g;
  edge_groups_of(t, v, taxa, &g);
  const int e = t->node[v].edge;
  if (!append_split(joined(g.a, g.b), e, ROLE_TREE, out)) return 0;
  if (!with_nni) return 1;
  return append_split(joined(g.a, g.c), e, ROLE_ALTERNATIVE, out) &&
         append_split(joined(g.a, g.d), e, ROLE_ALTERNATIVE, out);
}

int tree_splits(const struct tree *t, int taxa, int with_nni, struct split_list *out) {
  out->count = 0;
  out->splits = NULL;
  std::vector<int> by_edge((size_t)t->nodes + 1, -1);
  int edges = 0;
  for (int v = 0; v < t->nodes; v++)
    if (t->node[v].edge > 0) {
      by_edge[(size_t)t->node[v].edge] = v;
      edges++;
    }
  for (int e = 1; e <= edges; e++)
    if (!edge_splits(t, by_edge[(size_t)e], taxa, with_nni, out)) {
      free_split_list(out);
      return 0;
    }
  return 1;
}

static int children_of(const struct tree *t, int v) {
  int n = 0;
  for (int c = t->node[v].first_child; c >= 0; c = t->node[c].next_sibling) n++;
  return n;
}

/* The subtrees that meet at the upper end of node v's edge, the edge
 * itself left out: at a root of two children, the two edges below it are
 * one, whose upper end is the other child. */
static int subtrees_above(const struct tree *t, int v) {
  const int parent = t->node[v].parent;
  if (parent == t->root && children_of(t, parent) == 2) {
    const int first = t->node[parent].first_child;
    return children_of(t, first == v ? t->node[first].next_sibling : first);
  }
  return children_of(t, parent) - 1 + (parent != t->root);
}

/* Nearest-neighbour interchanges are those of an edge with two subtrees
 * at each end; a multifurcation would have more, and the two alternatives
 * drawn from it would be arbitrary. */
int check_resolved_edges(const char *path, const struct tree *t, const struct split_list *list,
                         char *const *names, struct io_error *err) {
  for (int i = 0; i < list->count; i++) {
    const struct split *const sp = &list->splits[i];
    if (sp->role != ROLE_TREE) continue;
    int v = 0;
    while (v < t->nodes && t->node[v].edge != sp->edge) v++;
    const int below = children_of(t, v), above = subtrees_above(t, v);
    if (below == 2 && above == 2) continue;
    return io_fail(
        err, "%s: --nni needs a resolved tree, but the edge of %s has %d subtrees at one end "
        "(a multifurcation), which has no two nearest-neighbour interchanges; resolve it, "
        "or leave out --nni",
        path, split_taxa_text(sp, names).c_str(), below != 2 ? below : above);
  }
  return 1;
}

/* A name holding a blank, a comma, a quote, '|' or '#' in single quotes,
 * inner quotes doubled, as a splits file writes it: the list stays one
 * name per comma and reads back as a line of a splits file. */
static std::string listed_name(const char *name) {
  const std::string s(name);
  if (s.find_first_of(" ,'\"|#") == std::string::npos) return s;
  std::string quoted = "'";
  for (const char c : s) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string split_taxa_text(const struct split *sp, char *const *names) {
  std::string text;
  for (int k = 0; k < sp->size; k++) {
    if (k) text += ',';
    text += listed_name(names[sp->taxa[k]]);
  }
  return text;
}
