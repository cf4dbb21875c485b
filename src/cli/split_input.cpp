/* The splits of a run, by whichever source the command line chose. */
#include "split_input.h"

#include "run.h"

/* The tree of --tree; one that leaves out some of aln's taxa makes aln
 * the alignment of the tree's taxa, its leaves numbered anew. */
static void read_tree_input(const struct split_choice *choice, struct input_alignment *aln,
                            struct tree *t) {
  const int taxa = aln->aln.taxa();
  struct io_error err;
  // Starting at taxa makes a strict read, which is not passed leaves, take the early return below
  // and keep the alignment whole.
  int leaves = taxa;
  const int ok = choice->strict
                     ? read_tree(choice->tree_path.c_str(), aln->names.data(), taxa, t, &err)
                     : read_tree_of_taxa(choice->tree_path.c_str(), aln->names.data(), taxa,
                                         &leaves, t, &err);
  if (!ok) run_fail("%s", err.text);
  if (leaves == taxa) return;
  std::vector<char> kept((size_t)taxa, 0);
  keep_tree_taxa(t, taxa, kept.data());
  keep_taxa_only(aln, kept);
}

void read_split_input(const struct split_choice *choice, struct input_alignment *aln,
                      struct split_input *in) {
  struct io_error err;
  in->list.count = 0;
  in->list.splits = NULL;
  in->has_tree = 0;
  // The tree comes before the taxon count, since reading it can shrink aln: with 10 aligned taxa
  // and a tree of 8 of them, the splits below are built for 8.
  if (!choice->tree_path.empty()) read_tree_input(choice, aln, &in->tree);
  const int taxa = aln->aln.taxa();
  if (!choice->splits_path.empty()) {
    if (!read_splits_file(choice->splits_path.c_str(), aln->names.data(), taxa, &in->list, &err))
      run_fail("%s", err.text);
    if (in->list.count == 0) run_fail("%s: holds no split", choice->splits_path.c_str());
  } else if (!choice->tree_path.empty()) {
    // Set only once the tree has been read, as free_split_input frees the tree on this flag alone.
    in->has_tree = 1;
    if (!tree_splits(&in->tree, taxa, choice->nni, &in->list))
      run_fail("%s: can't allocate memory for the tree's splits", choice->tree_path.c_str());
    if (in->list.count == 0)
      run_fail("%s: the tree has no internal edge", choice->tree_path.c_str());
    // Without --nni this check is skipped, so a tree it would refuse can still have its own splits
    // scored.
    if (choice->nni &&
        !check_resolved_edges(choice->tree_path.c_str(), &in->tree, &in->list, aln->names.data(), &err))
      run_fail("%s", err.text);
  } else {
    if (!all_splits(taxa, &in->list, &err)) run_fail("%s", err.text);
    // A nontrivial split has at least two taxa on each side, so three taxa give none and four give
    // three.
    if (in->list.count == 0) run_fail("%d taxa have no nontrivial split", taxa);
  }
}

void free_split_input(struct split_input *in) {
  free_split_list(&in->list);
  if (in->has_tree) free_tree(&in->tree);
  in->has_tree = 0;
}

std::string split_choice_text(const struct split_choice *choice) {
  // Tested in the same order as in read_split_input, so the log names the source that supplied the
  // splits.
  if (!choice->splits_path.empty()) return "--splits " + choice->splits_path;
  if (!choice->tree_path.empty())
    return "--tree " + choice->tree_path + (choice->nni ? " --nni" : "");
  return "--all-splits";
}

const char *split_role_name(enum split_role role) {
  switch (role) {
    case ROLE_TREE:
      return "tree";
    case ROLE_ALTERNATIVE:
      return "alternative";
    // Any role but the two above gets this name, so no value returns without a string.
    default:
      return "listed";
  }
}
