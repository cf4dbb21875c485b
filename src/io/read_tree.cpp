/* Trees in Newick (or the first tree of a NEXUS TREES block), their leaves
 * matched by name against the alignment's taxa. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "io_internal.h"

/* A node as the text gives it, in order of appearance: a parent always
 * comes before its children. */
struct parsed_node {
  int parent;
  int children;
  int leaf;
  std::string label;
  double length;
  int has_length;
  long line;
};

struct newick_parser {
  const char *path;
  const std::string *text;
  size_t at;
  long line;
  long first_line, first_column; /* of the text's first character in its file */
  std::vector<parsed_node> nodes;
  size_t nodes_max; /* more than a tree of the alignment's taxa can have */
  struct io_error *err;
};

/* The column of the text's character at. */
static long column_of(const struct newick_parser *p, size_t at) {
  const size_t line_start = at == 0 ? std::string::npos : p->text->rfind('\n', at - 1);
  if (line_start == std::string::npos) return p->first_column + (long)at;
  return (long)(at - line_start);
}

/* A fault at the parser's place: its line and column. */
static int newick_fail(struct newick_parser *p, const std::string &what) {
  const std::string &s = *p->text;
  const long line = p->first_line + (long)std::count(s.begin(), s.begin() + (long)p->at, '\n');
  return io_fail(p->err, "%s: line %ld, column %ld: %s", p->path, line, column_of(p, p->at),
                 what.c_str());
}

/* The character at the parser's place as a message shows it. */
static std::string shown_char(char c) {
  char text[16];
  snprintf(text, sizeof text, isprint((unsigned char)c) ? "'%c'" : "the byte 0x%02X",
           isprint((unsigned char)c) ? c : (unsigned char)c);
  return text;
}

/* Skips blanks, line ends and [comments]. */
static int skip_space(struct newick_parser *p) {
  const std::string &s = *p->text;
  while (p->at < s.size()) {
    const char c = s[p->at];
    if (c == '\n') p->line++;
    if (c == '[') {
      const size_t end = s.find(']', p->at);
      if (end == std::string::npos) return newick_fail(p, "a comment '[' that is not closed");
      for (size_t i = p->at; i < end; i++) p->line += s[i] == '\n';
      p->at = end + 1;
    } else if (isspace((unsigned char)c)) {
      p->at++;
    } else {
      break;
    }
  }
  return 1;
}

static int is_label_char(char c) { return !isspace((unsigned char)c) && !strchr("()[]':;,", c); }

/* A name holds no control byte: the message points at the name's start. */
static int label_printable(struct newick_parser *p, const std::string &label, size_t start) {
  const char *const c = control_byte(label);
  if (!c) return 1;
  p->at = start;
  return newick_fail(p, control_byte_text("the name", label, c));
}

/* A label, quoted ('' for a quote inside) or plain; empty when none. */
static int read_label(struct newick_parser *p, std::string *label) {
  const std::string &s = *p->text;
  label->clear();
  if (!skip_space(p)) return 0;
  const size_t start = p->at;
  if (p->at < s.size() && s[p->at] == '\'') {
    for (p->at++;; p->at++) {
      if (p->at >= s.size()) return newick_fail(p, "a quoted name that is not closed");
      if (s[p->at] == '\'' && p->at + 1 < s.size() && s[p->at + 1] == '\'') {
        label->push_back('\'');
        p->at++;
      } else if (s[p->at] == '\'') {
        p->at++;
        return label_printable(p, *label, start);
      } else {
        if (s[p->at] == '\n') p->line++;
        label->push_back(s[p->at]);
      }
    }
  }
  while (p->at < s.size() && is_label_char(s[p->at])) label->push_back(s[p->at++]);
  return label_printable(p, *label, start);
}

/* An optional ":length" behind a node. */
static int read_length(struct newick_parser *p, parsed_node *node) {
  if (!skip_space(p)) return 0;
  const std::string &s = *p->text;
  if (p->at >= s.size() || s[p->at] != ':') return 1;
  p->at++;
  if (!skip_space(p)) return 0;
  size_t end = p->at;
  while (end < s.size() && is_label_char(s[end])) end++;
  const std::string number = s.substr(p->at, end - p->at);
  char *stop;
  node->length = strtod(number.c_str(), &stop);
  if (number.empty() || *stop) return newick_fail(p, "a branch length that is not a number");
  node->has_length = 1;
  p->at = end;
  return 1;
}

static int new_node(struct newick_parser *p, int parent, int leaf) {
  p->nodes.push_back({parent, 0, leaf, std::string(), 0.0, 0, p->line});
  if (parent >= 0) p->nodes[(size_t)parent].children++;
  return (int)p->nodes.size() - 1;
}

/* A leaf or a whole group "( ... )" with its label and length. */
static int read_subtree_start(struct newick_parser *p, std::vector<int> *open) {
  const int parent = open->empty() ? -1 : open->back();
  if (!skip_space(p)) return 0;
  if (p->nodes.size() == p->nodes_max)
    return newick_fail(p, "more nodes than a tree of the alignment's taxa has");
  if (p->at < p->text->size() && (*p->text)[p->at] == '(') {
    p->at++;
    open->push_back(new_node(p, parent, 0));
    return 1;
  }
  const int leaf = new_node(p, parent, 1);
  if (!read_label(p, &p->nodes[(size_t)leaf].label)) return 0;
  if (p->nodes[(size_t)leaf].label.empty()) return newick_fail(p, "a leaf without a name");
  return read_length(p, &p->nodes[(size_t)leaf]);
}

/* What may follow a finished subtree: ',' a sibling, ')' the group's end. */
static int parse_newick(struct newick_parser *p) {
  std::vector<int> open;
  if (!read_subtree_start(p, &open)) return 0;
  while (!open.empty()) {
    if (p->nodes.back().leaf == 0 && p->nodes.back().children == 0 &&
        (int)p->nodes.size() - 1 == open.back()) {
      if (!read_subtree_start(p, &open)) return 0;
      continue;
    }
    if (!skip_space(p)) return 0;
    if (p->at >= p->text->size()) return newick_fail(p, "the tree ends before every '(' is closed");
    const char c = (*p->text)[p->at];
    if (c == ';') return newick_fail(p, "';' before every '(' is closed");
    if (c != ',' && c != ')') return newick_fail(p, shown_char(c) + " where ',' or ')' belongs");
    p->at++;
    if (c == ',') {
      if (!read_subtree_start(p, &open)) return 0;
    } else if (c == ')') {
      parsed_node *const group = &p->nodes[(size_t)open.back()];
      open.pop_back();
      std::string support;
      if (!read_label(p, &support) || !read_length(p, group)) return 0;
    }
  }
  if (!skip_space(p)) return 0;
  if (p->at >= p->text->size()) {
    p->at = p->text->find_last_not_of(" \t\r\n") + 1;
    return newick_fail(p, "the tree does not end with ';'");
  }
  if ((*p->text)[p->at] != ';')
    return newick_fail(p, shown_char((*p->text)[p->at]) + " where the tree's closing ';' belongs");
  return 1;
}

/* The parsed node that stands for node i once nodes of one child are
 * left out: those pass their child up, adding their branch length.  A
 * parent comes before its children, so a left-out parent already holds
 * the lengths of the left-out nodes above it. */
static std::vector<int> kept_parents(std::vector<parsed_node> *nodes) {
  std::vector<int> up(nodes->size());
  for (size_t i = 0; i < nodes->size(); i++) {
    parsed_node *const n = &(*nodes)[i];
    const int p = n->parent;
    if (p < 0 || (*nodes)[(size_t)p].children != 1) {
      up[i] = p;
      continue;
    }
    const parsed_node &skipped = (*nodes)[(size_t)p];
    n->length += skipped.length;
    n->has_length |= skipped.has_length;
    up[i] = up[(size_t)p];
  }
  return up;
}

static int is_kept(const parsed_node &n) { return n.leaf || n.children != 1; }

/* The leaf's taxon: its name as written, else with '_' read as a blank. */
static int leaf_taxon(const std::unordered_map<std::string, int> &taxon_of,
                      const std::string &label) {
  auto found = taxon_of.find(label);
  if (found != taxon_of.end()) return found->second;
  std::string blanks = label;
  for (char &c : blanks)
    if (c == '_') c = ' ';
  found = taxon_of.find(blanks);
  return found == taxon_of.end() ? -1 : found->second;
}

/* The leaves' taxa; with leaves null every taxon must be a leaf, else
 * *leaves counts those that are. */
static int match_leaves(const char *path, const std::vector<parsed_node> &nodes,
                        const std::vector<int> &index, const struct nexus_tree *nexus,
                        char *const *names, int taxa, int *leaves, struct tree *t,
                        struct io_error *err) {
  std::unordered_map<std::string, int> taxon_of;
  for (int i = 0; i < taxa; i++) taxon_of.emplace(names[i], i);
  std::vector<char> seen((size_t)taxa, 0);
  for (size_t i = 0; i < nodes.size(); i++) {
    if (!nodes[i].leaf) continue;
    const auto translated = nexus->translate.find(nodes[i].label);
    const std::string &label =
        translated == nexus->translate.end() ? nodes[i].label : translated->second;
    const int taxon = leaf_taxon(taxon_of, label);
    if (taxon < 0)
      return io_fail(err,
                     "%s: line %ld: the tree's leaf '%s' is not a taxon of the alignment%s",
                     path, nodes[i].line, printable(label).c_str(),
                     unknown_name_hint(label, names, taxa).c_str());
    if (seen[(size_t)taxon])
      return io_fail(err, "%s: line %ld: taxon '%s' is a leaf of the tree twice", path,
                     nodes[i].line, names[taxon]);
    seen[(size_t)taxon] = 1;
    t->node[index[i]].taxon = taxon;
  }
  for (int i = 0; i < taxa; i++)
    if (!seen[(size_t)i] && !leaves)
      return io_fail(err, "%s: taxon '%s' of the alignment is not a leaf of the tree", path,
                     names[i]);
  if (leaves) *leaves = (int)std::count(seen.begin(), seen.end(), 1);
  return 1;
}

/* The kept nodes, in the text's order, linked to their kept parents. */
static int link_kept_nodes(const std::vector<parsed_node> &nodes, const std::vector<int> &up,
                           std::vector<int> *index, struct tree *t) {
  int kept = 0;
  for (size_t i = 0; i < nodes.size(); i++) (*index)[i] = is_kept(nodes[i]) ? kept++ : -1;
  t->node = (struct tree_node *)calloc((size_t)kept, sizeof *t->node);
  if (!t->node) return 0;
  t->nodes = kept;
  std::vector<int> last_child((size_t)kept, -1);
  for (size_t i = 0; i < nodes.size(); i++) {
    const int k = (*index)[i];
    if (k < 0) continue;
    struct tree_node *const n = &t->node[k];
    n->parent = up[i] < 0 ? -1 : (*index)[(size_t)up[i]];
    n->first_child = n->next_sibling = -1;
    n->taxon = -1;
    n->length = nodes[i].length;
    n->has_length = nodes[i].has_length;
    if (n->parent < 0) {
      t->root = k;
    } else if (last_child[(size_t)n->parent] < 0) {
      t->node[n->parent].first_child = k;
    } else {
      t->node[last_child[(size_t)n->parent]].next_sibling = k;
    }
    if (n->parent >= 0) last_child[(size_t)n->parent] = k;
  }
  return 1;
}

/* Whether node v's edge to its parent splits the taxa in a way that no
 * other edge does: at a root of two children the two edges are one, and
 * an edge above a leaf is no split. */
static int edge_counts(const struct tree *t, int v) {
  const struct tree_node *const n = &t->node[v];
  if (n->first_child < 0 || n->parent < 0) return 0;
  const struct tree_node *const up = &t->node[n->parent];
  if (n->parent != t->root) return 1;
  const int first = up->first_child;
  const int second = t->node[first].next_sibling;
  if (second < 0 || t->node[second].next_sibling >= 0) return 1;
  const int other = v == first ? second : first;
  return v == first && t->node[other].first_child >= 0;
}

/* Internal edges numbered from 1 in postorder. */
static void number_edges(struct tree *t) {
  int next = 1;
  int v = t->root;
  while (t->node[v].first_child >= 0) v = t->node[v].first_child;
  for (;;) {
    t->node[v].edge = edge_counts(t, v) ? next++ : 0;
    if (v == t->root) break;
    const int sibling = t->node[v].next_sibling;
    if (sibling < 0) {
      v = t->node[v].parent;
      continue;
    }
    v = sibling;
    while (t->node[v].first_child >= 0) v = t->node[v].first_child;
  }
}

/* The tree of text, whose first line is the file's line nexus->line; its
 * leaves translated by nexus->translate. */
static int tree_from_text(const char *path, const struct nexus_tree *nexus, char *const *names,
                          int taxa, int *leaves, struct tree *t, struct io_error *err) {
  const std::string &text = nexus->newick;
  /* n leaves, fewer than n groups of two or more, and as many groups of
   * one as a careless writer might leave. */
  const size_t nodes_max = 3 * (size_t)taxa + 16;
  struct newick_parser p = {path,         &text, 0,  nexus->line, nexus->line,
                            nexus->column, {},    nodes_max, err};
  if (!parse_newick(&p)) return 0;
  const std::vector<int> up = kept_parents(&p.nodes);
  std::vector<int> index(p.nodes.size());
  if (!link_kept_nodes(p.nodes, up, &index, t))
    return io_fail(err, "%s: out of memory for the tree's nodes", path);
  if (!match_leaves(path, p.nodes, index, nexus, names, taxa, leaves, t, err)) return 0;
  number_edges(t);
  return 1;
}

static int starts_nexus(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && isspace((unsigned char)text[i])) i++;
  return strncasecmp(text.c_str() + i, "#NEXUS", 6) == 0;
}

/* The tree of a file's whole text, Newick or NEXUS. */
static int tree_of_text(const char *name, std::string text, char *const *names, int taxa,
                        int *leaves, struct tree *t, struct io_error *err) {
  struct nexus_tree tree = {std::move(text), 1, {}};
  if (tree.newick.find_first_not_of(" \t\r\n") == std::string::npos)
    return io_fail(err, "%s: the file is empty", name);
  if (starts_nexus(tree.newick)) {
    const std::string whole = std::move(tree.newick);
    if (!nexus_first_tree(name, whole, &tree, err)) return 0;
  }
  return tree_from_text(name, &tree, names, taxa, leaves, t, err);
}

/* The reading of a tree by read, with its record emptied on failure. */
template <class Read>
static int read_tree_record(const char *name, struct tree *t, struct io_error *err, Read read) {
  memset(t, 0, sizeof *t);
  int ok;
  try {
    ok = read();
  } catch (const std::bad_alloc &) {
    ok = io_fail(err, "%s: out of memory while reading the tree", name);
  }
  if (!ok) free_tree(t);
  return ok;
}

int read_tree(const char *path, char *const *names, int taxa, struct tree *t,
              struct io_error *err) {
  return read_tree_of_taxa(path, names, taxa, NULL, t, err);
}

int read_tree_of_taxa(const char *path, char *const *names, int taxa, int *leaves, struct tree *t,
                      struct io_error *err) {
  const char *const name = input_name(path);
  return read_tree_record(name, t, err, [&]() {
    std::string text;
    return read_whole_file(path, TEXT_LIMIT_SMALL, &text, err) &&
           tree_of_text(name, std::move(text), names, taxa, leaves, t, err);
  });
}

int parse_tree_text(const char *label, const std::string &text, char *const *names, int taxa,
                    struct tree *t, struct io_error *err) {
  return read_tree_record(label, t, err,
                          [&]() { return tree_of_text(label, text, names, taxa, NULL, t, err); });
}

void keep_tree_taxa(struct tree *t, int taxa, char *kept) {
  memset(kept, 0, (size_t)taxa);
  for (int v = 0; v < t->nodes; v++)
    if (t->node[v].taxon >= 0) kept[t->node[v].taxon] = 1;
  std::vector<int> renumbered((size_t)taxa, -1);
  for (int i = 0, next = 0; i < taxa; i++)
    if (kept[i]) renumbered[(size_t)i] = next++;
  for (int v = 0; v < t->nodes; v++)
    if (t->node[v].taxon >= 0) t->node[v].taxon = renumbered[(size_t)t->node[v].taxon];
}

void free_tree(struct tree *t) {
  free(t->node);
  t->node = NULL;
  t->nodes = 0;
  t->root = -1;
}
