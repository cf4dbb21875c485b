// Trees over named leaves: read from Newick, their splits, written back to
// Newick, and rooted on an outgroup, through the readers' own records.
#include <stdlib.h>

#include "api_internal.h"
#include "io.h"

namespace flatrank {

// A view of tree as the readers' record, which must not be freed.
void view_tree(const Tree &tree, TreeRecord *r) {
  // A length that is merely marked as zero is passed on as a present length of 0.0, the only form
  // the record has for it. Without either mark the 0.0 is just filler.
  for (const TreeNode &n : tree.nodes)
    r->nodes.push_back({n.parent, n.first_child, n.next_sibling, n.taxon,
                        n.has_length ? n.length : 0.0, n.has_length || n.zero_length ? 1 : 0,
                        n.edge});
  // The pointer is taken after the last node is added, since a growing vector may move its
  // storage; nothing may be added to r->nodes afterwards.
  r->t = {(int)r->nodes.size(), tree.root, r->nodes.data()};
  if (r->nodes.empty()) throw Error("the tree has no nodes");
}

// The reverse of view_tree, but a full copy, so the record may be released afterwards. zero_length
// is left false because length and has_length already say it.
static Tree tree_of_record(const struct tree *t) {
  Tree out;
  out.root = t->root;
  for (int i = 0; i < t->nodes; i++) {
    const struct tree_node *const n = &t->node[i];
    out.nodes.push_back(
        {n->parent, n->first_child, n->next_sibling, n->taxon, n->edge, false, n->length,
         n->has_length != 0});
  }
  return out;
}

// With kept null, the reader gets no place for a leaf count and nothing is pruned. With kept
// given, names missing from the tree are allowed, and kept receives the indexes of the taxa that
// remain, in ascending order.
Tree read_tree(const std::string &path, const std::vector<std::string> &names,
               std::vector<int> *kept) {
  TreeRecord r;
  struct io_error err;
  std::vector<char *> p = name_pointers(names);
  const int taxa = (int)names.size();
  int leaves = taxa;
  if (!read_tree_of_taxa(path.c_str(), p.data(), taxa, kept ? &leaves : nullptr, &r.t, &err))
    throw Error(err.text);
  if (kept) {
    // The flags start at 1, so when the tree has all the taxa, keep_tree_taxa is skipped and kept
    // lists every index from 0.
    std::vector<char> flags((size_t)taxa, 1);
    if (leaves < taxa) keep_tree_taxa(&r.t, taxa, flags.data());
    // Cleared only after the reading has succeeded, so a tree that can't be read leaves the
    // caller's list as it was.
    kept->clear();
    for (int t = 0; t < taxa; t++)
      if (flags[(size_t)t]) kept->push_back(t);
  }
  return tree_of_record(&r.t);
}

Tree parse_tree(const std::string &text, const std::vector<std::string> &names,
                const std::string &label) {
  TreeRecord r;
  struct io_error err;
  std::vector<char *> p = name_pointers(names);
  if (!parse_tree_text(label.c_str(), text, p.data(), (int)names.size(), &r.t, &err))
    throw Error(err.text);
  return tree_of_record(&r.t);
}

// With nni each edge's interchanges join the set as alternatives under the same edge number, which
// is how edge_splits finds them again. The edges must then be resolved; without nni that check is
// skipped.
SplitSet tree_splits(const Tree &tree, const std::vector<std::string> &names, bool nni,
                     const std::string &where) {
  TreeRecord r;
  view_tree(tree, &r);
  struct split_list list;
  if (!::tree_splits(&r.t, (int)names.size(), nni ? 1 : 0, &list))
    throw Error(where + ": can't allocate memory for the tree's splits");
  std::vector<char *> p = name_pointers(names);
  struct io_error err;
  const bool resolved = !nni || check_resolved_edges(where.c_str(), &r.t, &list, p.data(), &err);
  SplitSet set;
  // An unresolved tree copies nothing but still reaches the release of the list below, and only
  // then throws.
  for (int i = 0; i < list.count && resolved; i++) {
    const struct split *const sp = &list.splits[i];
    set.splits.emplace_back(sp->taxa, sp->taxa + sp->size);
    set.edge.push_back(sp->edge);
    set.role.push_back(sp->role == ROLE_TREE ? SplitRole::tree : SplitRole::alternative);
  }
  free_split_list(&list);
  if (!resolved) throw Error(err.text);
  return set;
}

// labels is indexed by edge number, so entry 0 is ignored. Missing or empty labels leave the edge
// without one, and labels beyond the tree's highest edge are dropped.
std::string newick(const Tree &tree, const std::vector<std::string> &names,
                   const std::vector<std::string> &labels) {
  TreeRecord r;
  view_tree(tree, &r);
  // Taxon numbers index the names, so one that is too high is refused before the writer could read
  // past their end.
  for (const TreeNode &n : tree.nodes)
    if (n.taxon >= (int)names.size()) throw Error("the tree has more leaves than names");
  int edges = 0;
  for (const TreeNode &n : tree.nodes) edges = std::max(edges, n.edge);
  // One entry more than the highest edge number, so that edge itself is a valid index: edges 1 to
  // 3 need four entries.
  std::vector<char *> label((size_t)edges + 1, nullptr);
  for (size_t e = 1; e < label.size() && e < labels.size(); e++)
    if (!labels[e].empty()) label[e] = const_cast<char *>(labels[e].c_str());
  std::vector<char *> p = name_pointers(names);
  char *const text = tree_newick(&r.t, p.data(), label.data());
  if (!text) throw Error("can't allocate memory for the tree");
  const std::string out(text);
  free(text);
  return out;
}

// Works on a view of the tree and writes the result to a second record, so the caller's tree is
// not changed.
Tree rooted_tree(const Tree &tree, const std::vector<int> &outgroup, int leaves,
                 const std::string &where) {
  TreeRecord r;
  view_tree(tree, &r);
  std::vector<char> flags((size_t)leaves, 0);
  for (const int t : outgroup) {
    if (t < 0 || t >= leaves)
      throw Error("outgroup taxon " + std::to_string(t) + " is outside 0 to " +
                  std::to_string(leaves - 1));
    // A taxon listed twice only sets the same flag again, so duplicates do no harm.
    flags[(size_t)t] = 1;
  }
  TreeRecord rooted;
  // The result has three cases: negative for lack of memory, 0 when no edge separates the
  // outgroup, and otherwise a rooted tree.
  const int done = tree_rooted_at(&r.t, flags.data(), leaves, &rooted.t);
  if (done < 0) throw Error("can't allocate memory for the rooted tree");
  if (done == 0) throw Error("no edge of " + where + " parts these taxa from all the others");
  return tree_of_record(&rooted.t);
}

// Gives the loci's names and, for each site, the index of its locus, in the form TreeOptions takes
// as site_locus. Both are copied before the C list is freed.
Loci read_loci(const std::string &path, int sites) {
  struct locus_list loci;
  struct io_error err;
  if (!read_loci_file(path.c_str(), sites, &loci, &err)) throw Error(err.text);
  Loci out;
  out.names.assign(loci.names, loci.names + loci.count);
  out.site_locus.assign(loci.site_locus, loci.site_locus + loci.sites);
  free_locus_list(&loci);
  return out;
}

// species_of has one entry per taxon, in the order of taxa, each an index into names. That order
// must match the alignment's when the result is used in TreeOptions, as input_of can check only
// the size and range.
Species read_species(const std::string &path, const std::vector<std::string> &taxa) {
  struct species_map map;
  struct io_error err;
  std::vector<char *> p = name_pointers(taxa);
  if (!read_species_file(path.c_str(), p.data(), (int)taxa.size(), &map, &err))
    throw Error(err.text);
  Species out;
  out.names.assign(map.names, map.names + map.species);
  out.species_of.assign(map.species_of, map.species_of + taxa.size());
  free_species_map(&map);
  return out;
}

}  // namespace flatrank
