// The C++ interface of Flatrank: alignments, stretches of them, the SVD
// scores of splits, windows along an alignment, bootstrap replicates and
// the quartet tree.
//
// Every object is independent of every other: two alignments may be open
// in one thread, and calls on different objects (or const calls on one)
// may run in several threads at once.  Every failure, bad input and
// exhausted memory alike, is thrown as flatrank::Error, whose text is the
// message the flatrank program prints for it; nothing here ends the
// process.
#ifndef FLATRANK_FLATRANK_HPP
#define FLATRANK_FLATRANK_HPP

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What the library exports: the classes and functions marked so here, and
// nothing else of it (it is built with hidden visibility).
#if defined(__GNUC__)
#define FLATRANK_API __attribute__((visibility("default")))
#else
#define FLATRANK_API
#endif

namespace flatrank {

class FLATRANK_API Error : public std::runtime_error {
 public:
  explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// Thrown by a call whose cancel flag (ScoreOptions::cancel,
// TreeOptions::cancel) was set while it ran: its workers stopped between
// two items and freed what they held.
class FLATRANK_API Cancelled : public Error {
 public:
  Cancelled() : Error("cancelled") {}
};

// The project's version, as CMake's project() has it.
FLATRANK_API std::string version();

// A split by the taxa of one side, each by its index from 0 in the
// alignment's order; the other side is every other taxon.  The listed side
// gives the rows of the flattening matrix (a split and its complement score
// the same up to rounding).
using Split = std::vector<int>;

// Called from the calling thread now and then with the number of items
// (splits, windows, trees) done so far.
using Progress = std::function<void(long done)>;

// Where each split of a set stands: listed on its own, the split of a
// tree's internal edge, or one of that edge's two nearest-neighbour
// interchanges.
enum class SplitRole { listed, tree, alternative };

struct SplitSet {
  std::vector<Split> splits;
  std::vector<int> edge;  // per split: its tree edge from 1; 0 for a listed split
  std::vector<SplitRole> role;
};

// Splits listed on their own.
FLATRANK_API SplitSet listed_splits(const std::vector<Split> &splits);

// Every nontrivial split of taxa taxa (at most 20), each as its smaller
// side (on a tie, the side without taxon 0).
FLATRANK_API SplitSet all_splits(int taxa);

// The splits [begin, end) of part index of parts (both from 1) of a run
// of count splits: consecutive shares whose sizes differ by at most one,
// as flatrank score --part and merge count them.
struct SplitRange {
  long begin, end;
};
FLATRANK_API SplitRange part_splits(long index, long parts, long count);

// A tree edge's split and its alternatives, as positions in a split set.
struct EdgePlaces {
  int tree;
  int alt[2];
  int alternatives;  // 0 without interchanges, else 2
};

// Every tree split of set, in set order, with its alternatives (alt1, then
// alt2, in set order).
FLATRANK_API std::vector<EdgePlaces> edge_splits(const SplitSet &set);

// Who wins an edge: what its printed margin says.
enum class Winner { na, tree, alt1, alt2, tie };

// The margin is the best (lowest-scoring) alternative's score minus the
// tree split's, rounded to the 15 places a table prints (so that the
// winner is what the printed margin says): the tree split wins when it is
// positive, a tie when it prints as zero, otherwise the alternative that
// scores lower (alt1 when the two print alike).
struct EdgeOutcome {
  Winner winner;  // na when there are no scores, or no alternatives
  double margin;
  // The winner of the quartets around the edge (statistic robust); na
  // without them.
  Winner quartets = Winner::na;
};

// The outcome of edge e given the scores of its split set (null: none).
FLATRANK_API EdgeOutcome compare_edge(const EdgePlaces &e, const double *scores);

// A value rounded to the 15 places that tables print, a negative zero
// made zero.
FLATRANK_API double printed_value(double value);

// "NA", "tree", "alt1", "alt2", "tie", as tables name them.
FLATRANK_API const char *winner_name(Winner w);

// Where the values of scores came from: recomputed exactly after the
// solver's check failed, or resting on a solve that failed its check on a
// matrix too large to recompute.
struct SolveCounts {
  long exact = 0;
  long unverified = 0;
};

// What the sites of an alignment hold.
struct SiteCounts {
  int gap_free = 0;           // sites where no taxon has a gap or an undetermined base
  int ambiguous = 0;          // gap-free sites holding an ambiguity code
  std::vector<int> dropping;  // per taxon: sites where it has a gap or undetermined base
  std::uint64_t digest = 0;   // of the base codes, to tell alignments apart
};

// Where the sites lie, when the input says: runs of consecutive sites, each
// on one sequence (a chromosome of the reference, or a locus).
struct Places {
  std::vector<std::string> names;  // of each run's sequence, in site order
  std::vector<int> first;          // names.size() + 1 entries: run q is sites first[q] .. first[q + 1] - 1
  std::vector<long> end;           // the last position of each sequence that the input covers
  // Per site its position on its sequence (from 1); empty for loci, whose
  // places are their site numbers from 1.
  std::vector<long> position;
  bool empty() const { return names.empty(); }
};

struct AlignmentData;
struct StretchData;

// An alignment of DNA sequences held as base codes, with its names.
class FLATRANK_API Alignment {
 public:
  // From names and sequences of equal length written in the base letters
  // (A C G T U, the IUPAC ambiguity letters, - for a gap, N or ? for an
  // undetermined base, '.' for the first sequence's base).
  static Alignment from_sequences(const std::vector<std::string> &names,
                                  const std::vector<std::string> &sequences);

  int taxa() const;
  int sites() const;
  const std::vector<std::string> &names() const;
  // "FASTA", "PHYLIP", "NEXUS", "VCF", "BCF", "MAF", "loci", or "sequences"
  // when built in memory.
  const std::string &format() const;
  // The reference's chromosomes (VCF, BCF, MAF) and the loci (one file per
  // locus); empty when the input has none.
  const Places &chromosomes() const;
  const Places &loci() const;
  // What the reader counted or noticed, as "name: value" lines.
  const std::vector<std::string> &notes() const;
  // A VCF without invariant-site records: the sites are the variable ones
  // only, and the scores measure those rather than an alignment.
  bool variant_sites_only() const;
  // The index of a taxon by name.
  int taxon(const std::string &name) const;
  // A split from its text: the taxa of one side by name or by number from
  // 1, separated by commas or blanks, optionally followed by '|' and the
  // other side ("Scer,Spar|Smik,Skud,Sbay,Scas,Sklu,Calb").
  Split parse_split(const std::string &text) const;
  SiteCounts site_counts() const;
  // The base codes of a taxon's row, one per site: 0 to 15 for the letters
  // of "AGCT-MRWSYKBDHVN" ('-' a gap, N undetermined), as the core reads them.
  const unsigned char *row(int taxon) const;

  // The taxa listed (indices, in the order given) on sites first .. first
  // + length - 1: a view that shares this alignment's codes.
  Alignment subset(const std::vector<int> &taxa, int first, int length) const;
  // The same on any sites (indices, in the order given), copied.
  Alignment subset(const std::vector<int> &taxa, const std::vector<int> &sites) const;

  // Frees the base codes and keeps the names, the format and the numbers
  // of taxa and sites, where no copy of this alignment and no stretch that
  // keeps it shares them; returns whether it did.  What reads the codes
  // (stretches, windows, the tree, site_counts) throws afterwards.
  bool free_codes();
  // The alignment of these taxa alone (indices from 0, in the order given),
  // as if its file held no other: a view of every site.
  Alignment taxa_only(const std::vector<int> &taxa) const;

  // The records behind the object, for the implementation.
  const AlignmentData &data() const { return *data_; }
  std::shared_ptr<const AlignmentData> shared_data() const { return data_; }
  explicit Alignment(std::shared_ptr<const AlignmentData> data);

 private:
  std::shared_ptr<const AlignmentData> data_;
};

// What names a FASTA record's taxon: the first word of its '>' line (the
// rest is its description), or the whole line.
enum class FastaNames { first_word, whole_line };

// FASTA (plain or gzip), PHYLIP or NEXUS, recognised from the content;
// "-" is standard input, which (like a pipe) is read once into memory.
FLATRANK_API Alignment read_alignment(const std::string &path,
                                    FastaNames names = FastaNames::first_word);

struct ReadOptions {
  FastaNames names = FastaNames::first_word;
  std::string region;     // VCF/BCF (through the index) and MAF: CHROM or CHROM:START-END
  std::string reference;  // MAF: the reference species; empty: the first of the first block
  bool haplotypes = false;   // VCF/BCF: each diploid sample as two taxa NAME_1, NAME_2
  bool all_records = false;  // VCF/BCF: records whose FILTER is not PASS too
  // A region holding no site read as an alignment of no sites (its one
  // chromosome ending where the whole file's windows would), not refused.
  bool empty_region = false;
};

// Also VCF and BCF (through htslib), MAF, and a folder or a list file of
// alignments read as one alignment of loci; several paths are the loci.
FLATRANK_API Alignment read_alignment(const std::vector<std::string> &paths,
                                    const ReadOptions &options);

// A stretch of an alignment compressed into its distinct gap-free site
// patterns with their counts, and packed for the flattenings.  Nothing
// changes it once it is made.
class FLATRANK_API Stretch {
 public:
  // Sites first .. first + length - 1 (from 0); with site_patterns it
  // also keeps the pattern of each gap-free site, which a bootstrap of
  // blocks needs (it is made again when a stretch lacks it).  Unless
  // keep_alignment, the stretch shares nothing with the alignment, whose
  // codes free_codes can then release: it scores splits, and a bootstrap
  // on it throws.
  Stretch(const Alignment &alignment, int first, int length, bool site_patterns = false,
          bool keep_alignment = true);
  // The whole alignment.
  explicit Stretch(const Alignment &alignment);

  int first() const;
  int length() const;
  int taxa() const;
  int gap_free_sites() const;
  int constant_sites() const;
  int patterns() const;
  // The SVD score of split at rank: the same number as the flatrank
  // program's for this stretch, to the last bit.
  double score(const Split &split, int rank = 4) const;

  // The record behind the object, for the implementation.
  const StretchData &data() const { return *data_; }

 private:
  std::shared_ptr<const StretchData> data_;
};

struct ScoreOptions {
  int rank = 4;       // at most the rows of each split's flattening matrix
  int threads = 1;    // workers; the results are the same for any number
  Progress progress;  // splits done, or windows done
  // Once set (from any thread, a signal handler too), the workers take no
  // further split or window and the call throws Cancelled.
  const std::atomic<bool> *cancel = nullptr;
};

// The scores of splits on a stretch, in their order; counts, unless null,
// receives where their values came from.
FLATRANK_API std::vector<double> score_splits(const Stretch &stretch,
                                              const std::vector<Split> &splits,
                                              const ScoreOptions &options = ScoreOptions(),
                                              SolveCounts *counts = nullptr);

struct BootstrapOptions {
  int replicates = 0;      // B >= 2; 0 for none
  std::uint64_t seed = 1;
  long block = 1;          // consecutive gap-free sites per block; 1: single sites
  // Whole loci drawn instead of sites or blocks: the locus (from 0) of each
  // site of the alignment; empty for none.
  std::vector<int> site_locus;
};

// low and high: the interval around the split's score, the replicates'
// 2.5% and 97.5% quantiles moved back by their shift (mean - score): a
// replicate adds its own sampling noise, which raises a score that
// measures noise.
struct ReplicateSummary {
  double mean, sd, low, high;
  double shift;
};

// The replicate scores of splits on one stretch: each split's summary,
// and the B scores of the splits that were asked to be kept.
struct SplitBootstrap {
  std::vector<ReplicateSummary> summary;
  std::vector<std::vector<double>> kept;  // empty for a split not kept
};

// Scores every split on B replicates of the stretch's gap-free sites
// (single sites or blocks), the same replicates for every split; keep
// (empty, or one flag per split) says whose replicate scores to return.
// The numbers depend on the seed and the stretch's first site only, never
// on the threads.
FLATRANK_API SplitBootstrap bootstrap_splits(const Stretch &stretch,
                                             const std::vector<Split> &splits,
                                             const BootstrapOptions &bootstrap,
                                             const std::vector<bool> &keep = std::vector<bool>(),
                                             const ScoreOptions &options = ScoreOptions(),
                                             SolveCounts *counts = nullptr);

// The share of the replicates in which the tree split scores below every
// one of its alternatives.
FLATRANK_API double edge_support(const std::vector<double> &tree,
                                 const std::vector<const std::vector<double> *> &alternatives);

// Why replicates would not fit the memory this process may use, as the
// message that refuses them ("LABEL N needs at least ... GiB for ...");
// empty when they fit.  label names the count (the option or argument).
FLATRANK_API std::string split_replicates_refused(const std::string &label, long replicates);
FLATRANK_API std::string tree_replicates_refused(const std::string &label, long replicates, int taxa);

// Which splits of set keep their replicate scores for the supports: the
// tree splits and their alternatives.
FLATRANK_API std::vector<bool> support_splits(const SplitSet &set);

// Each split's support from a bootstrap of set with the scores of
// support_splits kept: the share of the replicates in which a tree split
// scores below both its alternatives; NaN for the other splits.
FLATRANK_API std::vector<double> edge_supports(const SplitSet &set, const SplitBootstrap &b);

// What flatrank score gives for each split of a set: its score, a tree
// split's margin and winner over its interchanges, and with bootstrap each
// split's replicate summary and each tree split's support.
struct SplitScores {
  std::vector<double> score;
  std::vector<EdgeOutcome> outcome;      // per split; na for a split that is no tree split
  std::vector<ReplicateSummary> summary; // per split, with bootstrap; empty otherwise
  std::vector<double> support;           // per split, with bootstrap; NaN where none
  SolveCounts counts;
};

// The splits of set scored on the stretch and, when bootstrap.replicates
// is not 0, on its replicates; progress counts the splits scored, then
// (with bootstrap) on to twice their number as they are resampled.
FLATRANK_API SplitScores score_split_set(const Stretch &stretch, const SplitSet &set,
                            const BootstrapOptions &bootstrap = BootstrapOptions(),
                            const ScoreOptions &options = ScoreOptions());

// What windows follow: the sites of the alignment, the chromosomes of its
// reference (size and step count positions there, from position 1 of each;
// no window crosses two), or its loci (windows within each, or one window
// per locus).
enum class WindowLayout { sites, chromosomes, loci, whole_loci };

struct WindowOptions {
  WindowLayout layout = WindowLayout::sites;
  Places loci;        // for the loci layouts: the loci, or empty for the alignment's own
  int size = 0;       // sites (or positions) per window; unused for whole loci
  int step = 0;       // sites between window starts; 0: the size
  bool last_window = false;  // also the last, shorter window of each sequence
  int min_sites = 0;  // gap-free sites a window needs to be scored; 0: half the size
  long first_window = 0;  // the windows first_window .. first_window + windows - 1 of all
  long windows = -1;      // -1: every window from first_window on
  BootstrapOptions bootstrap;
  std::vector<bool> keep;  // as bootstrap_splits' keep
  // A scored window with fewer variable gap-free sites than this loses its
  // scores (it is solved all the same, as the counts say); 0: none.
  int min_variable = 0;
};

struct Window {
  int first;     // first site, from 0
  int sites;     // gap-free sites
  int constant;  // constant gap-free sites
  bool scored;   // false when sites is below the minimum: no scores
  int length = 0;     // sites of the alignment that it spans (0: none lie there)
  int sequence = -1;  // its chromosome or locus in the table's sequences; -1 for none
  long start = 0, end = 0;  // its first and last position (site numbers from 1 for sites and loci)
};

struct WindowTable {
  int size = 0, step = 0, min_sites = 0;
  std::vector<std::string> sequences;  // the chromosomes or loci that windows name
  std::vector<Window> windows;
  std::vector<double> scores;               // windows x splits, row by row; NaN where not scored
  std::vector<SplitBootstrap> bootstrap;    // per window, with bootstrap; empty where not scored
  SolveCounts counts;
  // With a split set: windows x splits, row by row, each tree split's
  // outcome (na elsewhere) and, with bootstrap, support (NaN elsewhere).
  std::vector<EdgeOutcome> outcome;
  std::vector<double> support;
};

// Every split on every window whose first site is a multiple of the step
// and which ends within the alignment (or its sequence, in a layout of
// sequences), and with last_window the shorter one after them when it
// spans at least the minimum.
FLATRANK_API WindowTable windows(const Alignment &alignment, const std::vector<Split> &splits,
                                 const WindowOptions &window,
                                 const ScoreOptions &options = ScoreOptions());
// The windows alone, every one of the layout, without scores or counts.
FLATRANK_API WindowTable window_list(const Alignment &alignment, const WindowOptions &window);

// The layout that windows of a size follow on an alignment: its
// chromosomes, else its loci, else its sites.
FLATRANK_API WindowLayout size_layout(const Alignment &alignment);

// The loci of a partition file for an alignment of sites sites as runs of
// sites, for the loci layouts; refused when a locus is not one run.
FLATRANK_API Places partition_loci(const std::string &path, int sites);

// The windows of all (a window_list) whose start lies in first .. last,
// on the sequence chrom unless it is empty: all's windows *begin ..
// *end - 1.
FLATRANK_API void windows_starting_in(const WindowTable &all, const std::string &chrom, long first, long last,
                         long *begin, long *end);

// The options' windows (first_window and windows) made those of the
// layout whose start lies in first .. last, on chrom unless it is empty.
FLATRANK_API void select_windows(const Alignment &alignment, const std::string &chrom, long first, long last,
                    WindowOptions *window);

// A genome region CHROM or CHROM:START-END (1-based, inclusive): its
// chromosome, and its ends (1 and the largest long for CHROM alone).
struct GenomeRegion {
  std::string chrom;
  long start = 1, end = 0;
};
FLATRANK_API GenomeRegion parse_genome_region(const std::string &text);

// The same for a split set, with each window's edge outcomes and, with
// bootstrap (whose keep it sets), supports.
FLATRANK_API WindowTable windows(const Alignment &alignment, const SplitSet &set, WindowOptions window,
                    const ScoreOptions &options = ScoreOptions());

// Loci from a partition file for an alignment of sites sites, and the
// species of an alignment's taxa from a species file, as flatrank tree
// and score read them.
struct Loci {
  std::vector<std::string> names;
  std::vector<int> site_locus;  // per site its locus, from 0
};
FLATRANK_API Loci read_loci(const std::string &path, int sites);

struct Species {
  std::vector<std::string> names;
  std::vector<int> species_of;  // per taxon its species, from 0
};
FLATRANK_API Species read_species(const std::string &path, const std::vector<std::string> &taxa);

// How a quartet's winning split is weighted: its margin over its lowest
// score to the fourth power, or over the margin's standard error.
enum class QuartetWeight { power, z };

// What scores a quartet's three splits: the SVD score at the rank, or the
// robust statistic (the integrated tail of ranks 4 to 15, or rank 10 where
// it decides by three standard errors and by more than one site could
// move), which stays right when rates vary across sites.
enum class Statistic { svd, robust };

struct TreeOptions {
  Statistic statistic = Statistic::robust;
  int rank = 4;            // of the quartet flattenings, 1 to 15, for the SVD score
  bool scaled = false;     // each flattening's entries divided by the root of their row and column sums
  QuartetWeight weight = QuartetWeight::power;
  long quartets = 0;       // quartets to draw; 0 for all (up to 200,000, then local)
  bool local = false;      // the quartets around the growing tree, at any size
  bool all = false;        // all quartets up to five million (then local), with quartets 0
  std::uint64_t seed = 1;  // the quartets drawn, the addition orders and the replicates
  int starts = 0;          // addition orders the search starts from; 0: 4 (1 on local quartets
                           // and for the replicates)
  int bootstrap = 0;       // replicate trees; 0 for none
  bool every_replicate = false;  // every quartet scored in every replicate, none kept steady
  long block = 1;          // replicates of blocks of consecutive sites; 1: single sites
  // The locus (from 0) of each site of the alignment: the replicates draw
  // whole loci and the z weight takes loci as its units; empty for none.
  std::vector<int> site_locus;
  // The species (from 0) of each taxon, and the species' names: the tree's
  // leaves are the species, each species quartet pooling its individuals';
  // empty for none.
  std::vector<int> species_of;
  std::vector<std::string> species_names;
  int threads = 1;
  std::function<void()> tree_done;  // after the tree and after each replicate tree
  // Once set (from any thread), the build stops between two quartets, two
  // taxa placed, two interchanges or two replicate trees, and the call
  // throws Cancelled.
  const std::atomic<bool> *cancel = nullptr;
};

// An internal edge of a tree by its split and its two nearest-neighbour
// interchanges, each by one side: the taxa around the edge fall into four
// subtrees, the split pairing the first two, each interchange another two.
struct EdgeSplits {
  Split tree, alt1, alt2;
};

// Sites first .. first + length - 1, from 0.
struct SiteRange {
  int first = 0, length = 0;
};

struct EdgeQuartetOptions {
  Statistic statistic = Statistic::robust;  // what scores each quartet's three splits
  int rank = 4;                             // for the SVD score
  QuartetWeight weight = QuartetWeight::power;
  long quartets = 2000;    // per edge; of more, this many are drawn with the seed
  std::uint64_t seed = 1;
  int threads = 1;
};

// The quartets around an edge, one taxon from each of its four subtrees,
// each on the sites its own four taxa share and resolved as the tree
// resolves it: the shares of their weight that pick the edge's split
// (share[0], q1), its first interchange (share[1], q2) and its second
// (share[2], q3); NaN where no quartet has a site or a weight.
struct EdgeQuartets {
  double share[3] = {0.0, 0.0, 0.0};
  long quartets = 0;  // quartets with a site, of those evaluated
  long possible = 0;  // one taxon from each subtree
};

// The quartets around each edge on each range of sites: ranges x edges,
// row by row; the same for any number of threads.
FLATRANK_API std::vector<EdgeQuartets> edge_quartets(
    const Alignment &alignment, const std::vector<SiteRange> &ranges,
    const std::vector<EdgeSplits> &edges, const EdgeQuartetOptions &options = EdgeQuartetOptions());

// Each tree split of set that has two alternatives, as an edge by its
// splits, in the order of edge_splits.
FLATRANK_API std::vector<EdgeSplits> edges_with_interchanges(const SplitSet &set);

// The topology whose share is the largest as printed: the tree split,
// alt1 or alt2, a tie between the largest two, or na without shares.
FLATRANK_API Winner quartet_winner(const EdgeQuartets &q);

// A node of a tree: children through first_child and next_sibling.
struct TreeNode {
  int parent;        // -1 at the root
  int first_child;   // -1 at a leaf
  int next_sibling;  // -1 for the last child
  int taxon;         // a leaf's taxon; -1 otherwise
  int edge;          // internal edge number from 1; 0 for leaves and the root
  bool zero_length;  // the edge above joins identical sequences
  double length = 0.0;  // of the branch to the parent, when has_length
  bool has_length = false;
};

// A tree over the leaves 0 .. leaves - 1 (taxa, or species).
struct Tree {
  std::vector<TreeNode> nodes;
  int root = 0;
};

// A Newick tree (or the first of a NEXUS TREES block) from a file, or from
// a text (named label in messages), its leaves matched by name against
// names; every name must be a leaf once.  With kept, the file's tree may
// leave out some of the names: kept receives the indices of those it holds,
// in names' order, and its leaves are numbered among them.
FLATRANK_API Tree read_tree(const std::string &path, const std::vector<std::string> &names,
               std::vector<int> *kept = nullptr);
FLATRANK_API Tree parse_tree(const std::string &text, const std::vector<std::string> &names,
                const std::string &label = "tree");

// The split of each internal edge (its smaller side; on a tie the side
// without leaf 0), in edge order; with nni each followed by its two
// nearest-neighbour interchanges, which a multifurcation lacks (refused,
// naming the edge, where names the tree).
FLATRANK_API SplitSet tree_splits(const Tree &tree, const std::vector<std::string> &names, bool nni,
                     const std::string &where = "the tree");

// The tree in Newick, each internal edge e labelled by labels[e] (none
// where it is empty or labels is short).
FLATRANK_API std::string newick(const Tree &tree, const std::vector<std::string> &names,
                   const std::vector<std::string> &labels = std::vector<std::string>());

// The tree rooted on the edge that parts the outgroup (leaf indices) from
// the others, the outgroup first, half the edge's length on either side;
// the edges keep their numbers.  Refused when no edge of it (where names
// it) parts them so.
FLATRANK_API Tree rooted_tree(const Tree &tree, const std::vector<int> &outgroup, int leaves,
                 const std::string &where = "the tree");

struct FLATRANK_API TreeResult {
  std::string newick;            // with each edge's support as its label, with bootstrap
  std::vector<TreeNode> nodes;   // rooted at nodes[0]; leaves are taxa, or species
  int leaves = 0;
  int edges = 0;                 // internal edges, numbered 1 .. edges
  std::vector<double> support;   // support[e] for e = 1 .. edges (support[0] unused), NaN on an
                                 // edge among identical sequences; empty without bootstrap
  int sites = 0;                 // gap-free sites
  double median_sites = 0.0;     // sites that the median quartet used
  long quartets_possible = 0;
  long quartets_used = 0;
  bool sampled = false;          // the quartets were drawn from the possible
  bool local = false;            // they were those around the growing tree
  double agreeing_weight = 0.0;  // share of the quartets' weight that the tree displays
  double agreeing_share = 0.0;   // share of the quartets that it displays
  int interchanges = 0;          // applied to the tree grown from local quartets
  double objective = 0.0;        // weight of the quartets that the tree displays
  double alternative = -1.0;     // of the heaviest other tree the search met; -1 for none
  int alternative_distance = 0;  // its Robinson-Foulds distance to the tree
  std::vector<std::vector<int>> identical;  // groups of identical sequences, taxa in order
  double seconds = 0.0;
  std::string log;               // the facts of the build as "name: value" lines
  // The tree as a record of its own, for splits, Newick and rooting.
  Tree as_tree() const;
};

// The tree of the alignment's taxa from the lowest-scoring split of each
// quartet, with bootstrap support when asked.
FLATRANK_API TreeResult tree(const Alignment &alignment, const TreeOptions &options = TreeOptions());

// ---- What the program warns of, its verdict and its log ----------------
// The texts that flatrank prints on standard error and in its logs, made
// here so that every client says the same.  label names an option in a
// text as its client calls it ("--loci" in the program, "loci" in Python).

// The text of split: its taxa by name, comma-separated, a name holding a
// blank, a comma, a quote, '|' or '#' in single quotes, as tables head it.
FLATRANK_API std::string split_text(const Split &split, const std::vector<std::string> &names);

// The sites dropped for gaps or undetermined bases when they are more than
// a fifth of all, with the taxa that drop the most; "" otherwise, and
// where no site is gap-free (which a run refuses itself).  counts are the
// alignment's site_counts().
FLATRANK_API std::string dropped_sites_warning(const Alignment &alignment, const SiteCounts &counts);

// A VCF of variant sites only, whose scores measure those alone; "" for
// any other input.
FLATRANK_API std::string variant_sites_warning(const Alignment &alignment);

// Replicates that draw whole loci of a single locus draw the data itself
// again: what that makes of intervals and supports (of splits) or of the
// replicate trees; "" unless loci is 1 and replicates is not 0.
enum class Replicated { splits, trees };
FLATRANK_API std::string single_locus_warning(const std::string &label, int replicates, int loci,
                                              Replicated what);

// The locus of each site of an alignment read as one file per locus, two
// or more (a single file is the alignment itself); empty otherwise.
FLATRANK_API std::vector<int> file_loci(const Alignment &alignment);

// Where no edge of tree (where names it) parts the outgroup (leaf
// indices) from the other leaves, the tree is kept unrooted and this says
// so, what naming the outgroup, with the clade that comes closest; "" where
// an edge does.
FLATRANK_API std::string unrooted_outgroup_warning(const Tree &tree, const std::vector<int> &outgroup,
                                                   const std::vector<std::string> &names,
                                                   const std::string &what,
                                                   const std::string &where);

// By default a window with fewer variable gap-free sites than this is
// warned of: its scores rest on a few site patterns and hardly tell splits
// apart.
constexpr int THIN_WINDOW_VARIABLE_SITES = 20;

// The windows with fewer variable sites than min_variable (0: no check)
// among those scored or with enough gap-free sites, as they are counted.
struct ThinWindows {
  int min_variable = 0;
  bool na_below = false;  // such windows lost their scores
  long min_sites = 0;
  long windows = 0;  // counted
  long thin = 0;
  std::vector<std::string> starts;  // of the first few thin ones: sites, or CHROM:POS
  bool on_chromosomes = false;
};

// Whether a window of sites gap-free sites, constant of them constant, is
// thin.
FLATRANK_API bool is_thin_window(const ThinWindows &t, long sites, long constant);
// One window into t; start is its first site, or with chrom (not null) its
// first position there.
FLATRANK_API void count_thin_window(ThinWindows *t, const char *chrom, long start, long sites,
                                    long constant);
// Every window of table, on the chromosomes that it names where
// chromosomes.
FLATRANK_API void count_thin_windows(ThinWindows *t, const WindowTable &table, bool chromosomes);
// "3 of 12 windows with fewer than 20 variable sites (at sites 1, 5, 9):
// ..."; "" when none is thin.  label names the minimum's option.
FLATRANK_API std::string thin_windows_warning(const ThinWindows &t, const std::string &label);

// What the windows say of one edge with interchanges: those its tree
// split wins, ties and loses (to alt1, to alt2), with the margins of those
// with scores, and the same by the quartets around it.
struct QuartetTally {
  long scored = 0;  // windows with a winner of the quartets
  long wins = 0, ties = 0;
  long losses[2] = {0, 0};
  long disagree = 0;  // of them, windows whose SVD winner is another
};
struct EdgeTally {
  int edge = 0;      // its number, from 1
  std::string taxa;  // its tree split's split_text
  long wins = 0, ties = 0;
  long losses[2] = {0, 0};
  std::vector<double> margins;
  QuartetTally quartets;
};

FLATRANK_API void tally_outcome(EdgeTally *t, const EdgeOutcome &o);

// The tally of each edge of set with interchanges, in the order of
// edge_splits, over the windows of table (of windows() for set);
// quartets, windows x edges as edge_quartets gives them (empty: none),
// add the winners of the quartets around each edge in scored windows.
FLATRANK_API std::vector<EdgeTally> window_tallies(const SplitSet &set,
                                                   const std::vector<std::string> &names,
                                                   const WindowTable &table,
                                                   const std::vector<EdgeQuartets> &quartets);

// An edge that the data contradict: its number, its split's text and why.
struct ContradictedEdge {
  int edge;
  std::string taxa;
  std::string why;
};

// Support, or a share of windows won, below this contradicts an edge.
constexpr double VERDICT_SUPPORT_MIN = 0.7;

// The edges of windows whose tree split wins fewer than
// VERDICT_SUPPORT_MIN of the windows with scores, by the SVD score or by
// the quartets around it.
FLATRANK_API std::vector<ContradictedEdge> contradicted_in_windows(
    const std::vector<EdgeTally> &edges);

// The edges of a scored split set (scores as score_split_set gives them)
// whose tree split loses to or ties with an interchange, or whose
// quartets around it (per split: null, or empty for none) name another
// winner; *edges receives the number of edges with an outcome.
FLATRANK_API std::vector<ContradictedEdge> contradicted_in_scores(
    const SplitSet &set, const std::vector<std::string> &names, const SplitScores &scores,
    const std::vector<const EdgeQuartets *> &quartets, int *edges);

// "q1 0.610, q2 0.200, q3 0.190 of 8 quartets".
FLATRANK_API std::string quartet_shares_text(const EdgeQuartets &q);

// "verdict: N of EDGES edges contradicted by the data", then a line for
// each of them, indented; every line ends in a newline.
FLATRANK_API std::string verdict_text(const std::vector<ContradictedEdge> &edges, int all);

// Below this many sites in the median quartet an alignment is short: the
// benchmark's short public alignments (886 to 4,533 sites) are all below.
constexpr int VERDICT_SHORT_SITES = 5000;

// For a quartet tree whose median quartet used fewer than
// VERDICT_SHORT_SITES sites, the verdict's line on what such a tree is
// worth (with its newline); "" otherwise.
FLATRANK_API std::string short_alignment_note(double median_sites);

// A built tree's edges checked on the whole alignment: those whose split
// scores above one of its interchanges at score's default rank (4), which
// the quartets and the split scores disagree on, and those whose support
// is below VERDICT_SUPPORT_MIN.
struct TreeCheck {
  std::string log;  // the log's lines on the margins, each with its newline
  std::vector<ContradictedEdge> contradicted;  // the negative margins, then the weak supports
};

// The check of tree r built from alignment (of species_of's species, as
// TreeOptions has them; empty for taxa), its splits scored on threads
// workers until cancel (null: never) is set.
FLATRANK_API TreeCheck check_tree(const Alignment &alignment, const TreeResult &r,
                                  const std::vector<int> &species_of, int threads,
                                  const std::atomic<bool> *cancel = nullptr);
// The same with the splits scored on whole, a stretch of every site of
// alignment: one made to keep nothing of it lets the caller free the
// alignment's codes before the solves, which the check reads no more.
FLATRANK_API TreeCheck check_tree(const Alignment &alignment, const Stretch &whole,
                                  const TreeResult &r, const std::vector<int> &species_of,
                                  int threads, const std::atomic<bool> *cancel = nullptr);

// The log's lines of loci whose sites a run takes as its units, count of
// them from source (a partition file; empty: the alignment's own files);
// "" without loci.
FLATRANK_API std::string loci_log(const std::string &source, int count);

// What a tree's log names of its inputs beside the options.
struct TreeInputs {
  std::string loci;  // as loci_log's source
  int loci_count = 0;
  std::string species;  // the species file, or what stands for it; empty for none
  int species_count = 0;
};

// What a species tree costs before it runs, since its quartets pool those
// of their individuals: "8 species of 24 individuals: 70 species quartets
// pooling 5670 quartets of individuals"; "" below four species.
FLATRANK_API std::string species_pooling(const TreeOptions &options);

// The log's lines of a tree's settings, "subcommand: tree" to "threads: N".
FLATRANK_API std::string tree_settings_log(const TreeOptions &options, const TreeInputs &inputs);

// The log's lines of an alignment (named by path, none where it is empty):
// its format, digest, taxa (and those left out, when some are), sites,
// gap-free sites, the taxa that drop sites, the chromosomes, the reader's
// notes and the warnings above on them.  counts are its site_counts().
FLATRANK_API std::string alignment_log(const Alignment &alignment, const SiteCounts &counts,
                                       const std::string &path,
                                       const std::string &taxa_left_out = "");

}  // namespace flatrank

#endif
