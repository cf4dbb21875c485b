// What the implementation of the C++ interface shares: the records behind
// its objects, the translation of the core's statuses into exceptions, and
// the split masks that the core scores.
#ifndef FLATRANK_API_INTERNAL_H
#define FLATRANK_API_INTERNAL_H

#include <memory>
#include <string>
#include <vector>

#include "flatBinary.h"
#include "flatrank.hpp"
#include "io.h"

// As the tables print numbers.
#define SCORE_FORMAT "%1.15f"

namespace flatrank {

struct AlignmentData {
  std::vector<std::string> names;
  std::string format;
  Places chromosomes, loci;
  std::vector<std::string> notes;
  bool variant_only = false;
  struct site_table table = {0, 0, nullptr};
  // The alignment whose rows this one's point into, when it is a view of
  // some of its taxa and a range of its sites; null when it owns its rows.
  std::shared_ptr<const AlignmentData> viewed;
  AlignmentData() = default;
  AlignmentData(const AlignmentData &) = delete;
  AlignmentData &operator=(const AlignmentData &) = delete;
  ~AlignmentData() { release_codes(); }
  // Frees the codes: a view's row pointers alone, and its hold on the
  // alignment it views.
  void release_codes() {
    if (viewed) {
      free(table.row);
      table.row = nullptr;
      viewed.reset();
    } else {
      free_site_table(&table);
    }
  }
};

// The codes of aln; throws where free_codes released them.
const struct site_table &alignment_codes(const AlignmentData &aln);

struct StretchData {
  std::shared_ptr<const AlignmentData> alignment; // null where the stretch keeps none
  int first = 0, length = 0;
  struct stretch st;
  StretchData() { clear_stretch(&st); }
  StretchData(const StretchData &) = delete;
  StretchData &operator=(const StretchData &) = delete;
  ~StretchData() { free_stretch(&st); }
};

// The readers' record of a tree, released however its use ends.
struct TreeRecord {
  struct tree t = {0, -1, nullptr};
  std::vector<struct tree_node> nodes;  // when it only views a Tree
  TreeRecord() = default;
  TreeRecord(const TreeRecord &) = delete;
  TreeRecord &operator=(const TreeRecord &) = delete;
  ~TreeRecord() {
    if (nodes.empty()) free_tree(&t);
  }
};

// A view of tree in r, which must not be freed (r keeps its nodes).
void view_tree(const Tree &tree, TreeRecord *r);

// Pointers to names, as the readers take them.
std::vector<char *> name_pointers(const std::vector<std::string> &names);

// Throws the Error of a failed status of the core.
[[noreturn]] void throw_status(int status);
inline void check_status(int status) {
  if (status != FLAT_OK) throw_status(status);
}

// The masks of splits for the core, words words each, one after another;
// every taxon index checked against taxa, and every split to have taxa on
// both sides.
std::vector<unsigned int> split_masks(const std::vector<Split> &splits, int taxa, int words);

// Refuses a rank below 1, or above the rows or columns of a split's
// flattening (the 4^k patterns of its side of k taxa), which would leave
// nothing to score.
void check_rank(const std::vector<Split> &splits, int taxa, int rank);

// Each split's outcome given a row of scores of set (null: none).
std::vector<EdgeOutcome> edge_outcomes(const SplitSet &set, const double *scores);

// A split scorer that frees itself.
class Scorer {
 public:
  Scorer(int words, int rank);
  ~Scorer() { free_split_scorer(&w_); }
  Scorer(const Scorer &) = delete;
  Scorer &operator=(const Scorer &) = delete;
  struct split_scorer *get() { return &w_; }

 private:
  struct split_scorer w_;
};

// Compresses sites first .. first + length - 1 of data into st and packs
// them; with site_patterns also each gap-free site's pattern.
void make_stretch(const AlignmentData &data, int first, int length, bool site_patterns,
                  struct stretch *st);

}  // namespace flatrank

#endif
