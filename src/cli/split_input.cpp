/* The splits of a run, by whichever source the command line chose. */
#include "split_input.h"

#include "run.h"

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
static void refuse_multifurcations(const char *path, const struct tree *t,
                                   const struct split_list *list, char *const *names) {
  for (int i = 0; i < list->count; i++) {
    const struct split *const sp = &list->splits[i];
    if (sp->role != ROLE_TREE) continue;
    int v = 0;
    while (v < t->nodes && t->node[v].edge != sp->edge) v++;
    const int below = children_of(t, v), above = subtrees_above(t, v);
    if (below == 2 && above == 2) continue;
    run_fail(
        "%s: --nni needs a resolved tree, but the edge of %s has %d subtrees at one end "
        "(a multifurcation), which has no two nearest-neighbour interchanges; resolve it, "
        "or leave out --nni",
        path, split_taxa_text(sp, names).c_str(), below != 2 ? below : above);
  }
}

/* The tree of --tree; one that leaves out some of aln's taxa makes aln
 * the alignment of the tree's taxa, its leaves numbered anew. */
static void read_tree_input(const struct split_choice *choice, struct input_alignment *aln,
                            struct tree *t) {
  const int taxa = aln->aln.taxa();
  struct io_error err;
  int leaves = taxa;
  const int ok = choice->strict
                     ? read_tree(choice->tree_path.c_str(), aln->names.data(), taxa, t, &err)
                     : read_tree_of_taxa(choice->tree_path.c_str(), aln->names.data(), taxa,
                                         &leaves, t, &err);
  if (!ok) run_fail("%s", err.text);
  if (leaves == taxa) return;
  std::vector<char> kept((size_t)taxa, 0);
  for (int v = 0; v < t->nodes; v++)
    if (t->node[v].taxon >= 0) kept[(size_t)t->node[v].taxon] = 1;
  std::vector<int> renumbered((size_t)taxa, -1);
  for (int i = 0, next = 0; i < taxa; i++)
    if (kept[(size_t)i]) renumbered[(size_t)i] = next++;
  for (int v = 0; v < t->nodes; v++)
    if (t->node[v].taxon >= 0) t->node[v].taxon = renumbered[(size_t)t->node[v].taxon];
  keep_taxa_only(aln, kept);
}

void read_split_input(const struct split_choice *choice, struct input_alignment *aln,
                      struct split_input *in) {
  struct io_error err;
  in->list.count = 0;
  in->list.splits = NULL;
  in->has_tree = 0;
  if (!choice->tree_path.empty()) read_tree_input(choice, aln, &in->tree);
  const int taxa = aln->aln.taxa();
  if (!choice->splits_path.empty()) {
    if (!read_splits_file(choice->splits_path.c_str(), aln->names.data(), taxa, &in->list, &err))
      run_fail("%s", err.text);
    if (in->list.count == 0) run_fail("%s: holds no split", choice->splits_path.c_str());
  } else if (!choice->tree_path.empty()) {
    in->has_tree = 1;
    if (!tree_splits(&in->tree, taxa, choice->nni, &in->list))
      run_fail("%s: can't allocate memory for the tree's splits", choice->tree_path.c_str());
    if (in->list.count == 0)
      run_fail("%s: the tree has no internal edge", choice->tree_path.c_str());
    if (choice->nni)
      refuse_multifurcations(choice->tree_path.c_str(), &in->tree, &in->list, aln->names.data());
  } else {
    if (!all_splits(taxa, &in->list, &err)) run_fail("%s", err.text);
    if (in->list.count == 0) run_fail("%d taxa have no nontrivial split", taxa);
  }
}

void free_split_input(struct split_input *in) {
  free_split_list(&in->list);
  if (in->has_tree) free_tree(&in->tree);
  in->has_tree = 0;
}

std::string split_choice_text(const struct split_choice *choice) {
  if (!choice->splits_path.empty()) return "--splits " + choice->splits_path;
  if (!choice->tree_path.empty())
    return "--tree " + choice->tree_path + (choice->nni ? " --nni" : "");
  return "--all-splits";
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

const char *split_role_name(enum split_role role) {
  switch (role) {
    case ROLE_TREE:
      return "tree";
    case ROLE_ALTERNATIVE:
      return "alternative";
    default:
      return "listed";
  }
}
