// Stretches of an alignment, compressed and packed, and the score of one
// split on a stretch.
#include <algorithm>

#include "api_internal.h"

namespace flatrank {

// Each split takes words consecutive integers in one flat array, two bits per taxon and 16 taxa
// per integer, so words must be large enough for all the taxa.
std::vector<unsigned int> split_masks(const std::vector<Split> &splits, int taxa, int words) {
  std::vector<unsigned int> masks(splits.size() * (size_t)words, 0u);
  for (size_t i = 0; i < splits.size(); i++) {
    unsigned int *const mask = &masks[i * (size_t)words];
    for (const int t : splits[i]) {
      // The range is checked before the index is used, since a taxon outside it could reach memory
      // beyond this split's words.
      if (t < 0 || t >= taxa)
        throw Error("split " + std::to_string(i + 1) + ": taxon index " + std::to_string(t) +
                    " is outside 0 to " + std::to_string(taxa - 1));
      // Both bits of the taxon's slot are set: taxon 18 falls in word 1 at shift 4, giving 0x30.
      const unsigned int slot = 3u << (2 * (t % 16));
      if (mask[t / 16] & slot)
        throw Error("split " + std::to_string(i + 1) + ": taxon index " + std::to_string(t) +
                    " is listed twice");
      mask[t / 16] |= slot;
    }
    const std::string which = "split " + std::to_string(i + 1) + ": ";
    if (splits[i].empty()) throw Error(which + "the split has no taxa on its first side");
    // Comparing sizes is enough to find a split of all taxa, because repeated taxa were refused
    // above.
    if ((int)splits[i].size() == taxa) throw Error(which + "the split lists every taxon on one side");
  }
  return masks;
}

// The flattening has 4 to the power of the smaller side's taxa as rows, and the rank may not
// exceed that. A side of 2 taxa has 16 rows, so rank 16 passes and rank 17 throws.
void check_rank(const std::vector<Split> &splits, int taxa, int rank) {
  if (rank < 1) throw Error("the rank must be at least 1, not " + std::to_string(rank));
  for (size_t i = 0; i < splits.size(); i++) {
    const int side = std::min((int)splits[i].size(), taxa - (int)splits[i].size());
    // From 16 taxa on, the row count is at least 2 to the 32nd, beyond any int rank, so the shift
    // is skipped before it could grow past the width of a long.
    if (side >= 16 || rank <= (1L << (2 * side))) continue;
    throw Error("split " + std::to_string(i + 1) + ": rank " + std::to_string(rank) +
                " is more than the " + std::to_string(1L << (2 * side)) +
                " rows of the flattening of its side of " + std::to_string(side) +
                (side == 1 ? " taxon" : " taxa") + ", which leaves nothing to score");
  }
}

void make_stretch(const AlignmentData &data, int first, int length, bool site_patterns,
                  struct stretch *st) {
  const struct site_table &table = alignment_codes(data);
  // The last start allowed is sites minus length: with 100 sites and a length of 20, first may be
  // 80 but not 81.
  if (first < 0 || length < 1 || first > table.sites - length)
    throw Error("sites " + std::to_string(first + 1) + " to " + std::to_string(first + length) +
                " are not within the alignment's " + std::to_string(table.sites));
  check_status(unique_sites(&table, first, length, site_patterns ? 1 : 0, st));
  // The status is kept rather than passed straight to check_status, because the stretch filled by
  // unique_sites must be freed before throwing.
  const int status = Data_Bin(st);
  if (status != FLAT_OK) {
    free_stretch(st);
    throw_status(status);
  }
  // The pattern codes are released only after Data_Bin has succeeded, as it works on the stretch
  // that holds them.
  release_pattern_codes(st);
}

Stretch::Stretch(const Alignment &alignment, int first, int length, bool site_patterns,
                 bool keep_alignment) {
  auto data = std::make_shared<StretchData>();
  // Sharing the alignment's data lets the stretch outlive the Alignment object it was made from
  // and still serve replicates.
  if (keep_alignment) data->alignment = alignment.shared_data();
  data->first = first;
  data->length = length;
  make_stretch(alignment.data(), first, length, site_patterns, &data->st);
  // Only replicates read the counts and site patterns, and they need the
  // alignment.
  if (!keep_alignment) release_pattern_table(&data->st);
  // Set last, so data_ refers only to a finished stretch.
  data_ = std::move(data);
}

Stretch::Stretch(const Alignment &alignment) : Stretch(alignment, 0, alignment.sites()) {}

int Stretch::first() const { return data_->first; }
int Stretch::length() const { return data_->length; }
int Stretch::taxa() const { return data_->st.taxa; }
int Stretch::gap_free_sites() const { return data_->st.gap_free; }
int Stretch::constant_sites() const { return data_->st.constant; }
int Stretch::patterns() const { return data_->st.patterns; }

// split_masks runs before check_rank because the latter takes the split's size as its number of
// taxa, which holds only once repeated and outside taxa are refused. The score is returned only
// after check_status has accepted the call.
double Stretch::score(const Split &split, int rank) const {
  const struct stretch *const st = &data_->st;
  const std::vector<unsigned int> mask = split_masks({split}, st->taxa, st->words);
  check_rank({split}, st->taxa, rank);
  Scorer w(st->words, rank);
  double score;
  check_status(split_score(st, mask.data(), w.get(), &score));
  return score;
}

}  // namespace flatrank
