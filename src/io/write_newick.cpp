/* A tree back to Newick, its internal edges labelled. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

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
