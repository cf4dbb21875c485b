// What the program warns of: thin data, a bootstrap of one locus, an
// outgroup that no edge parts, windows of few variable sites.
#include <stdio.h>

#include <algorithm>

#include "api_internal.h"
#include "io.h"

namespace flatrank {

// Above this share of its sites dropped for gaps or undetermined bases, a
// run is warned of.
static const double DROPPED_SHARE_WARNED = 0.20;

// Taxa named as causes at most, and the share of the dropped sites that a
// taxon must drop to be named.
static const size_t CAUSES_NAMED = 3;
static const double CAUSE_SHARE = 0.10;

// The pointers lead into the strings of names and own nothing, so names must outlive the result
// and stay unchanged meanwhile. The const_cast only fits the char * parameters of the C functions.
std::vector<char *> name_pointers(const std::vector<std::string> &names) {
  std::vector<char *> out;
  for (const std::string &n : names) out.push_back(const_cast<char *>(n.c_str()));
  return out;
}

// Wraps the taxa in a C split to reuse split_taxa_text. The copied vector and the temporary array
// of name pointers both last until the return value is built, so the call reads live memory.
std::string split_text(const Split &split, const std::vector<std::string> &names) {
  std::vector<int> taxa(split);
  const struct split sp = {(int)taxa.size(), taxa.data(), 0, ROLE_LISTED};
  return split_taxa_text(&sp, name_pointers(names).data());
}

// The taxa that drop at least the cause share of the dropped sites, most
// first; when none does, the one that drops the most.
static std::string causes_text(const Alignment &alignment, const SiteCounts &counts, int dropped) {
  const std::vector<int> &dropping = counts.dropping;
  std::vector<int> order;
  for (size_t t = 0; t < dropping.size(); t++)
    if (dropping[t] > 0) order.push_back((int)t);
  std::stable_sort(order.begin(), order.end(),
                   [&dropping](int a, int b) { return dropping[(size_t)a] > dropping[(size_t)b]; });
  size_t causes = 0;
  // The order is descending, so the first taxon under the share ends the count. With 50 sites
  // dropped the bar is 5: drops of 30, 6 and 4 give two causes.
  while (causes < order.size() && dropping[(size_t)order[causes]] >= CAUSE_SHARE * dropped)
    causes++;
  std::string text = causes ? "most for " : "spread over many taxa, the most for ";
  // At least one taxon is named even without a cause, so order must hold an entry: some taxon
  // needs a nonzero count. Five causes give three names and, below, "and 2 more".
  const size_t named = std::min(std::max(causes, (size_t)1), CAUSES_NAMED);
  for (size_t i = 0; i < named; i++) {
    char part[64];
    const int n = dropping[(size_t)order[i]];
    snprintf(part, sizeof part, " (%d site%s, %.1f%% of all)", n, n == 1 ? "" : "s",
             100.0 * n / alignment.sites());
    text += (i ? ", " : "") + alignment.names()[(size_t)order[i]] + part;
  }
  if (causes > named) text += " and " + std::to_string(causes - named) + " more";
  return text;
}

std::string dropped_sites_warning(const Alignment &alignment, const SiteCounts &counts) {
  const int sites = alignment.sites(), gap_free = counts.gap_free;
  const int dropped = sites - gap_free;
  // Without a gap-free site nothing is said here, and an alignment of no sites never reaches the
  // division below. The share must be exceeded: of 1000 sites, 200 dropped pass in silence and 250
  // are warned of as 25.0%.
  if (gap_free == 0 || dropped <= DROPPED_SHARE_WARNED * sites) return "";
  char head[256];
  snprintf(head, sizeof head,
           "%.1f%% of the %d sites (%d) are dropped for gaps or undetermined bases, leaving %d "
           "gap-free; ",
           100.0 * dropped / sites, sites, dropped, gap_free);
  return head + causes_text(alignment, counts, dropped);
}

std::string variant_sites_warning(const Alignment &alignment) {
  if (!alignment.variant_sites_only()) return "";
  return "the VCF holds variant sites only (no record of an invariant site): the constant "
         "sites are missing, so the scores measure the splits of the variable sites alone, not "
         "of the alignment; an all-sites VCF (a record at every position) gives the alignment's "
         "scores";
}

std::string single_locus_warning(const std::string &label, int replicates, int loci,
                                 Replicated what) {
  if (replicates == 0 || loci != 1) return "";
  return label + " names a single locus, so every replicate draws the data itself again: " +
         (what == Replicated::trees ? "every replicate tree is the tree itself, with support 1"
                                    : "every interval has zero width and every support is 0 or 1");
}

std::vector<int> file_loci(const Alignment &alignment) {
  const Places &loci = alignment.loci();
  std::vector<int> out;
  // Fewer than two loci give an empty list, which loci_of_run takes as no loci at all.
  if (loci.names.size() < 2) return out;
  out.resize((size_t)alignment.sites());
  // loci.first needs one entry more than there are names, since locus q ends where entry q + 1
  // begins. With first = 0, 3, 5 the result is 0 0 0 1 1.
  for (size_t q = 0; q < loci.names.size(); q++)
    std::fill(out.begin() + loci.first[q], out.begin() + loci.first[q + 1], (int)q);
  return out;
}

std::string unrooted_outgroup_warning(const Tree &tree, const std::vector<int> &outgroup,
                                      const std::vector<std::string> &names,
                                      const std::string &what, const std::string &where) {
  TreeRecord r;
  view_tree(tree, &r);
  std::vector<char> flags(names.size(), 0);
  for (const int t : outgroup) {
    if (t < 0 || t >= (int)names.size())
      throw Error("outgroup taxon " + std::to_string(t) + " is outside 0 to " +
                  std::to_string(names.size() - 1));
    flags[(size_t)t] = 1;
  }
  TreeRecord rooted;
  // The rooting is tried only for its return value: negative is a failed allocation, positive a
  // tree that needs no warning, and 0 an outgroup that no edge parts. The rooted tree itself is
  // not used.
  const int done = tree_rooted_at(&r.t, flags.data(), (int)names.size(), &rooted.t);
  if (done < 0) throw Error("can't allocate memory for the rooted tree");
  if (done > 0) return "";
  return unrooted_outgroup_text(&r.t, flags.data(), (int)names.size(),
                                name_pointers(names).data(), what, where);
}

// ---- windows of few variable sites --------------------------------------

// Thin windows named in the warning at most.
static const size_t THIN_NAMED = 3;

// A min_variable of 0 turns the test off, and a window under min_sites is not called thin however
// few variable sites it holds. With min_variable 5 and min_sites 50, a window of 100 sites is thin
// from 96 constant sites on.
bool is_thin_window(const ThinWindows &t, long sites, long constant) {
  return t.min_variable > 0 && sites >= t.min_sites && sites - constant < t.min_variable;
}

void count_thin_window(ThinWindows *t, const char *chrom, long start, long sites, long constant) {
  t->windows++;
  if (!is_thin_window(*t, sites, constant)) return;
  // Only the first places are kept while thin goes on counting; thin_windows_warning adds ", ..."
  // once thin passes the limit.
  if (t->starts.size() < THIN_NAMED)
    t->starts.push_back((chrom ? std::string(chrom) + ":" : "") + std::to_string(start));
  t->on_chromosomes = chrom != nullptr;
  t->thin++;
}

void count_thin_windows(ThinWindows *t, const WindowTable &table, bool chromosomes) {
  for (const Window &w : table.windows)
    count_thin_window(t, chromosomes ? table.sequences[(size_t)w.sequence].c_str() : nullptr,
                      w.start, w.sites, w.constant);
}

std::string thin_windows_warning(const ThinWindows &t, const std::string &label) {
  if (t.thin == 0) return "";
  // "at sites 1, 5"; on chromosomes "at chr1:1, chr2:5".
  std::string places = t.on_chromosomes ? "" : t.thin > 1 ? "sites " : "site ";
  for (size_t i = 0; i < t.starts.size(); i++) places += (i > 0 ? ", " : "") + t.starts[i];
  // The cut at 200 characters bounds the list of places however long the chromosome names are.
  // Five thin windows of 40 could read "5 of 40 windows" with the places "sites 1, 101, 201, ...".
  return std::to_string(t.thin) + " of " + std::to_string(t.windows) + " windows with fewer than " +
         std::to_string(t.min_variable) + " variable sites (at " + places.substr(0, 200) +
         ((size_t)t.thin > THIN_NAMED ? ", ..." : "") + "): " +
         (t.na_below ? "they have no scores"
                     : "their scores rest on few site patterns and hardly tell splits apart (" +
                           label + " N makes them NA)");
}

}  // namespace flatrank
