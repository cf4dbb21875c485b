/* Builds the quartet tree of a classic infile and prints it in Newick on
 * standard output, the log on standard error, for the comparison with
 * other tree builders in bench/tree_accuracy.py.
 *
 *     tree_build INFILE [--rank R] [--quartets N] [--seed S] [--bootstrap B] [--threads T]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "flatrank.h"
#include "main_internal.h"
#include "tree.h"

/* Newick of the record (the front end's tree_newick takes over in the
 * subcommand): names, support on internal edges. */
static void newick(const struct tree *t, int v, char *const *names, char *const *labels,
                   std::string *out) {
  const struct tree_node *n = &t->node[v];
  if (n->taxon >= 0) {
    *out += names[n->taxon];
    return;
  }
  *out += '(';
  for (int c = n->first_child; c >= 0; c = t->node[c].next_sibling) {
    if (c != n->first_child) *out += ',';
    newick(t, c, names, labels, out);
  }
  *out += ')';
  if (labels && n->edge > 0) *out += labels[n->edge];
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr,
            "usage: tree_build INFILE [--rank R] [--quartets N] [--seed S] "
            "[--bootstrap B] [--threads T]\n");
    return 1;
  }
  struct tree_settings s = {4, 0, 1, 0, 1};
  for (int i = 2; i + 1 < argc; i += 2) {
    const long v = strtol(argv[i + 1], NULL, 10);
    if (!strcmp(argv[i], "--rank"))
      s.rank = (int)v;
    else if (!strcmp(argv[i], "--quartets"))
      s.quartets = v;
    else if (!strcmp(argv[i], "--seed"))
      s.seed = (uint64_t)v;
    else if (!strcmp(argv[i], "--bootstrap"))
      s.bootstrap = (int)v;
    else if (!strcmp(argv[i], "--threads"))
      s.threads = (int)v;
  }
  infile = fopen(argv[1], "r");
  if (!infile) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  read_header();
  blocksize = nsite;
  if (!MemAlloc() || !getSequenceData()) return 1;
  ppBase = ppBase_full;
  compress_stretch();

  /* The classic name slots are blank-padded to 11 characters. */
  std::vector<std::string> names((size_t)nseq);
  std::vector<char *> name_ptr((size_t)nseq);
  for (int i = 0; i < nseq; i++) {
    names[(size_t)i] = std::string(psname + 11 * i, 11);
    names[(size_t)i].erase(names[(size_t)i].find_last_not_of(" \0", std::string::npos, 2) + 1);
    name_ptr[(size_t)i] = &names[(size_t)i][0];
  }
  const struct pattern_view view = {nseq, num_unique, ppBase_unique};
  struct tree_result r;
  char message[256];
  if (!build_quartet_tree(&view, site_counter, &s, &r, message, sizeof message)) {
    fprintf(stderr, "tree_build: %s\n", message);
    return 1;
  }
  char **labels = support_labels(&r);
  std::string text;
  newick(&r.tree, r.tree.root, name_ptr.data(), labels, &text);
  printf("%s;\n", text.c_str());
  write_tree_log(stderr, &s, &r);
  free_support_labels(labels, r.edges);
  free_tree_result(&r);
  return 0;
}
