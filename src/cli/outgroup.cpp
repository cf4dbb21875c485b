/* Output trees rooted on an outgroup. */
#include "outgroup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "run.h"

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
  std::vector<std::string> out(1);
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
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
  if (std::count(flags.begin(), flags.end(), 1) == taxa)
    run_fail("--outgroup %s names every taxon of %s: an outgroup leaves the others to root on",
             outgroup_local::printable_name(text).c_str(), alignment);
  return flags;
}

namespace outgroup_local {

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

/* The names of the taxa flagged (or, with flag 0, not flagged) in side. */
static std::string names_of(const std::vector<char> &side, char flag, char *const *names) {
  std::string text;
  for (size_t i = 0; i < side.size(); i++)
    if ((side[i] != 0) == (flag != 0)) text += (text.empty() ? "" : ",") + std::string(names[i]);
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
    if (distance < best_distance && names_of(side, 1, names) != "") {
      best_distance = distance;
      best = side;
    }
  }
  std::vector<char> added(best), left_out(outgroup);
  for (int i = 0; i < taxa; i++) {
    added[(size_t)i] = best[(size_t)i] && !outgroup[(size_t)i];
    left_out[(size_t)i] = outgroup[(size_t)i] && !best[(size_t)i];
  }
  std::string text = names_of(best, 1, names) + " (";
  if (names_of(added, 1, names) != "") text += "adds " + names_of(added, 1, names);
  if (names_of(added, 1, names) != "" && names_of(left_out, 1, names) != "") text += "; ";
  if (names_of(left_out, 1, names) != "") text += "leaves out " + names_of(left_out, 1, names);
  return text + ")";
}

}  // namespace outgroup_local

const struct tree *tree_to_write(const struct tree *t, const std::vector<char> &outgroup,
                                 const std::string &text, const char *where, char *const *names,
                                 struct tree *rooted, std::string *warning) {
  memset(rooted, 0, sizeof *rooted);
  rooted->root = -1;
  if (outgroup.empty()) return t;
  const int done = tree_rooted_at(t, outgroup.data(), (int)outgroup.size(), rooted);
  if (done < 0) run_fail("can't allocate memory for the rooted tree");
  if (done > 0) return rooted;
  *warning = "--outgroup " + outgroup_local::printable_name(text) + ": no edge of " + where +
             " parts these taxa from all the others, so it is written unrooted; the closest "
             "clade is " +
             outgroup_local::closest_clade(t, outgroup, names);
  return t;
}

std::string rooted_newick(const flatrank::TreeResult &r, const std::vector<char> &outgroup,
                          const std::string &text, char *const *names, std::string *warning) {
  std::vector<struct tree_node> nodes;
  for (const flatrank::TreeNode &n : r.nodes)
    nodes.push_back({n.parent, n.first_child, n.next_sibling, n.taxon, 0.0, n.zero_length, n.edge});
  const struct tree built = {(int)nodes.size(), 0, nodes.data()};
  /* The labels of the unrooted text: each support with two decimals, none
   * among identical sequences. */
  std::vector<std::string> label(r.support.empty() ? 0 : (size_t)r.edges + 1);
  std::vector<char *> labels(label.size(), nullptr);
  for (int e = 1; e < (int)label.size(); e++) {
    if (std::isnan(r.support[(size_t)e])) continue;
    char number[32];
    snprintf(number, sizeof number, "%.2f", r.support[(size_t)e]);
    label[(size_t)e] = number;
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
