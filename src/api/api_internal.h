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

namespace flatrank {

struct AlignmentData {
  std::vector<std::string> names;
  std::string format;
  Places chromosomes, loci;
  std::vector<std::string> notes;
  bool variant_only = false;
  struct site_table table = {0, 0, nullptr};
  AlignmentData() = default;
  AlignmentData(const AlignmentData &) = delete;
  AlignmentData &operator=(const AlignmentData &) = delete;
  ~AlignmentData() { free_site_table(&table); }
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

// Throws the Error of a failed status of the core.
[[noreturn]] void throw_status(int status);
inline void check_status(int status) {
  if (status != FLAT_OK) throw_status(status);
}

// The masks of splits for the core, words words each, one after another;
// every taxon index checked against taxa.
std::vector<unsigned int> split_masks(const std::vector<Split> &splits, int taxa, int words);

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
