/* --outgroup TAXA: the trees that score and tree write, rooted on the edge
 * that parts the outgroup from the other taxa. */
#ifndef FLATRANK_CLI_OUTGROUP_H
#define FLATRANK_CLI_OUTGROUP_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"

CLI::Option *add_outgroup_option(CLI::App *sub, std::string *text);

/* The taxa of the option's text (names, comma-separated, a name holding a
 * comma or blank in single quotes) as flags per taxon of names; empty for
 * an empty text.  Ends the run on a name that is not a taxon. */
std::vector<char> outgroup_taxa(const std::string &text, char *const *names, int taxa,
                                const char *alignment);

/* The tree to write: t itself without an outgroup, else t rooted on the
 * outgroup's edge into *rooted (which the caller frees with free_tree).
 * Where no edge of the tree (as where names it) parts the outgroup from
 * the rest, t itself, and *warning says so, naming the closest clade: a
 * finished run is not lost to a root that the tree does not have. */
const struct tree *tree_to_write(const struct tree *t, const std::vector<char> &outgroup,
                                 const std::string &text, const char *where, char *const *names,
                                 struct tree *rooted, std::string *warning);

/* The built tree r in Newick, rooted on the outgroup's edge, each edge
 * labelled by its support as the unrooted tree's text has it; *warning as
 * tree_to_write's. */
std::string rooted_newick(const flatrank::TreeResult &r, const std::vector<char> &outgroup,
                          const std::string &text, char *const *names, std::string *warning);

#endif
