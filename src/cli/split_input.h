/* The splits a subcommand scores: from a splits file, a tree (with its
 * nearest-neighbour interchanges) or every nontrivial split. */
#ifndef FLATRANK_CLI_SPLIT_INPUT_H
#define FLATRANK_CLI_SPLIT_INPUT_H

#include <string>

#include "analysis.h"
#include "io.h"

struct split_choice {
  std::string splits_path; /* empty unless --splits */
  std::string tree_path;   /* empty unless --tree */
  bool nni = false;
  bool all = false;
  bool strict = false; /* a tree must hold every taxon of the alignment */
};

struct split_input {
  struct split_list list;
  struct tree tree; /* when has_tree */
  int has_tree;
};

/* Reads the splits that choice names for the taxa of aln; ends the run
 * with the reader's message on failure, or when there is no split.  A tree
 * that holds only some of aln's taxa (unless choice->strict) makes aln the
 * alignment of those alone. */
void read_split_input(const struct split_choice *choice, struct input_alignment *aln,
                      struct split_input *in);
void free_split_input(struct split_input *in);

/* How the log describes the choice. */
std::string split_choice_text(const struct split_choice *choice);

const char *split_role_name(enum split_role role);

#endif
