/* Output trees rooted on an outgroup. */
#include "outgroup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "run.h"

// Turns the --outgroup text into one flag per taxon and uses the flags to choose the tree that is
// written. outgroup_taxa makes the flags, and tree_to_write passes them to tree_rooted_at;
// rooted_newick first lays a TreeResult out as a struct tree, then takes the same path. An empty
// flag vector means that no outgroup was given and leaves the tree as it is. When tree_rooted_at
// returns 0, the run goes on with the unrooted tree and a warning text for the caller.
CLI::Option *add_outgroup_option(CLI::App *sub, std::string *text) {
  return sub->add_option("--outgroup", *text,
                         "root the written tree on the edge that parts these taxa (names, "
                         "comma-separated) from the others");
}

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace outgroup_local {

/* The names of text: split at commas outside single quotes, blanks around
 * them dropped, a doubled quote inside quotes standing for one. */
static std::vector<std::string> listed_names(const std::string &text) {
  // Starts with one empty name so that out.back() is valid from the first character; "A,"
  // therefore gives "A" and an empty name.
  std::vector<std::string> out(1);
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    // Tested before the single quote, which would otherwise close and reopen the quotes and lose
    // the character: 'a''b' gives a'b.
    if (quoted && c == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
      out.back() += c;
      i++;
    } else if (c == '\'') {
      quoted = !quoted;
      was_quoted = true;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
      was_quoted = false;
    } else if (quoted || c != ' ' || (!out.back().empty() && !was_quoted)) {
      out.back() += c;
    }
  }
  for (std::string &n : out)
    while (!n.empty() && n.back() == ' ') n.pop_back();
  return out;
}

/* A name of the command line as a message shows it: control bytes as
 * \xNN. */
static std::string printable_name(const std::string &name) {
  // A byte shown as \xNN takes four characters, and the end of the string one more.
  std::vector<char> out(4 * name.size() + 1);
  name_shown(name.c_str(), out.data(), out.size());
  return out.data();
}

}  // namespace outgroup_local

std::vector<char> outgroup_taxa(const std::string &text, char *const *names, int taxa,
                                const char *alignment) {
  std::vector<char> flags;
  if (text.empty()) return flags;
  flags.assign((size_t)taxa, 0);
  for (const std::string &name : outgroup_local::listed_names(text)) {
    int t = 0;
    while (t < taxa && name != names[t]) t++;
    if (t == taxa) {
      char hint[IO_MESSAGE_MAX];
      name_hint(name.c_str(), names, taxa, hint, sizeof hint);
      run_fail("--outgroup: '%s' is not a taxon of %s%s",
               outgroup_local::printable_name(name).c_str(), alignment, hint);
    }
    flags[(size_t)t] = 1;
  }
  // Flags are counted, not names, so a taxon listed twice counts once.
  if (std::count(flags.begin(), flags.end(), 1) == taxa)
    run_fail("--outgroup %s names every taxon of %s: an outgroup leaves the others to root on",
             outgroup_local::printable_name(text).c_str(), alignment);
  return flags;
}

const struct tree *tree_to_write(const struct tree *t, const std::vector<char> &outgroup,
                                 const std::string &text, const char *where, char *const *names,
                                 struct tree *rooted, std::string *warning) {
  // Emptied before any return, because rooted_newick frees it whichever tree comes back.
  memset(rooted, 0, sizeof *rooted);
  rooted->root = -1;
  if (outgroup.empty()) return t;
  const int done = tree_rooted_at(t, outgroup.data(), (int)outgroup.size(), rooted);
  if (done < 0) run_fail("can't allocate memory for the rooted tree");
  // The result points into the caller's rooted, which must outlive its use.
  if (done > 0) return rooted;
  *warning = unrooted_outgroup_text(t, outgroup.data(), (int)outgroup.size(), names,
                                    "--outgroup " + outgroup_local::printable_name(text), where);
  return t;
}

std::string rooted_newick(const flatrank::TreeResult &r, const std::vector<char> &outgroup,
                          const std::string &text, char *const *names, std::string *warning) {
  std::vector<struct tree_node> nodes;
  for (const flatrank::TreeNode &n : r.nodes)
    nodes.push_back({n.parent, n.first_child, n.next_sibling, n.taxon, 0.0, n.zero_length, n.edge});
  // Borrows the vector's memory, so nodes must not grow after this and built is not freed.
  const struct tree built = {(int)nodes.size(), 0, nodes.data()};
  /* The labels of the unrooted text: each support with two decimals, none
   * among identical sequences. */
  std::vector<std::string> label(r.support.empty() ? 0 : (size_t)r.edges + 1);
  // Indexed by edge number from 1, so slot 0 stays unused; a null entry is an edge without a
  // label.
  std::vector<char *> labels(label.size(), nullptr);
  for (int e = 1; e < (int)label.size(); e++) {
    if (std::isnan(r.support[(size_t)e])) continue;
    char number[32];
    snprintf(number, sizeof number, "%.2f", r.support[(size_t)e]);
    label[(size_t)e] = number;
    // Points into label's own string, which holds because label got its full size beforehand.
    labels[(size_t)e] = &label[(size_t)e][0];
  }
  struct tree rooted;
  char *const newick = tree_newick(
      tree_to_write(&built, outgroup, text, "the tree built", names, &rooted, warning), names,
      labels.empty() ? nullptr : labels.data());
  free_tree(&rooted);
  if (!newick) run_fail("can't allocate memory for the tree");
  const std::string out(newick);
  free(newick);
  return out;
}
