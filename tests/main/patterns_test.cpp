// unique_sites on small stretches held in the working table.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "flatrank.h"
#include "main_internal.h"

namespace {

constexpr int kMarker = 99;

// A cell that no code has been written to.
constexpr site_code kUnwritten = 0xFF;

// Cells as ints, kUnwritten as -1.
std::vector<int> as_ints(const std::vector<site_code> &cells) {
  std::vector<int> out;
  for (const site_code c : cells) out.push_back(c == kUnwritten ? -1 : c);
  return out;
}

// The tables of one stretch, set up the way the start-up shapes them, with
// the globals pointing into them for the length of a test.
class Stretch {
 public:
  explicit Stretch(const std::vector<std::string> &seqs)
      : width_((int)seqs[0].size()),
        rows_(seqs.size()),
        unique_(seqs.size(), std::vector<site_code>(width_ + 5, kUnwritten)),
        counter_(width_ + 1, -1) {
    for (size_t i = 0; i < seqs.size(); i++) {
      for (const char c : seqs[i]) rows_[i].push_back((site_code)base_code(c));
      rows_[i].push_back(kUnwritten);
      row_ptrs_.push_back(rows_[i].data());
      unique_ptrs_.push_back(unique_[i].data());
    }
    nseq = (int)seqs.size();
    blocksize = width_;
    ppBase = row_ptrs_.data();
    ppBase_unique = unique_ptrs_.data();
    site_counter = counter_.data();
  }
  ~Stretch() {
    ppBase = nullptr;
    ppBase_unique = nullptr;
    site_counter = nullptr;
  }

  std::vector<int> row(int i) const { return as_ints(rows_[i]); }

  // Pattern p as the codes of its rows.
  std::vector<int> pattern(int p) const {
    std::vector<int> codes;
    for (const auto &row : unique_) codes.push_back(row[p]);
    return codes;
  }

 private:
  int width_;
  std::vector<std::vector<site_code>> rows_, unique_;
  std::vector<site_code *> row_ptrs_, unique_ptrs_;
  std::vector<int> counter_;
};

std::vector<int> codes(const std::string &column) {
  std::vector<int> c;
  for (const char ch : column) c.push_back(base_code(ch));
  return c;
}

struct PatternCase {
  const char *label;
  std::vector<std::string> seqs;
  std::vector<std::string> patterns;  // each pattern as its column, row 0 first
  std::vector<int> counts;
  int no_gaps;
  int constant;
  int first_gap_free;  // where the marker starts in row 0
};

void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.label; }

const PatternCase kCases[] = {
    {"AllSitesExcluded", {"A-CN", "-AGT", "CC?A"}, {}, {}, 0, 0, 4},
    {"RepeatedColumnOnly", {"-AAA-AAAN", "C-CCC?CCC", "GG-GGG-GG"}, {"ACG"}, {2}, 2, 0, 3},
    {"FirstOccurrenceOrder", {"CACGAC", "TGTTGT"}, {"CT", "AG", "GT"}, {3, 2, 1}, 6, 0, 0},
    {"OneUndeterminedExcludes", {"AAA", "ANA", "AAA"}, {"AAA"}, {2}, 2, 2, 0},
    {"AmbiguityCodes", {"RARY", "RRRC", "RARY"}, {"RRR", "ARA", "YCY"}, {2, 1, 1}, 4, 2, 0},
    {"AmbiguityMatchesOnlyItself", {"ARAN", "AAAA"}, {"AA", "RA"}, {2, 1}, 3, 2, 0},
    {"OneSequence", {"ACG-TANC"}, {"A", "C", "G", "T"}, {2, 2, 1, 1}, 6, 6, 0},
    {"NoGapsAnywhere",
     {"ACGTAC", "ACGTTC"},
     {"AA", "CC", "GG", "TT", "AT"},
     {1, 2, 1, 1, 1},
     6,
     5,
     0},
    {"GapsBeforeAndAfter", {"-ACA-", "AAC?C"}, {"AA", "CC"}, {1, 1}, 2, 2, 1},
};

class UniqueSites : public ::testing::TestWithParam<PatternCase> {};

TEST_P(UniqueSites, Compresses) {
  const PatternCase &c = GetParam();
  Stretch s(c.seqs);
  unique_sites();
  ASSERT_EQ(num_unique, (int)c.patterns.size());
  for (int p = 0; p < num_unique; p++) {
    EXPECT_EQ(s.pattern(p), codes(c.patterns[p])) << "pattern " << p;
    EXPECT_EQ(site_counter[p], c.counts[p]) << "pattern " << p;
  }
  EXPECT_EQ(num_no_gaps, c.no_gaps);
  EXPECT_EQ(num_const, c.constant);

  // Row 0 is used up from the first gap-free site on; the rest is intact.
  std::vector<int> row0 = codes(c.seqs[0]);
  for (size_t i = c.first_gap_free; i < row0.size(); i++) row0[i] = kMarker;
  row0.push_back(-1);
  EXPECT_EQ(s.row(0), row0);
  for (size_t i = 1; i < c.seqs.size(); i++) {
    std::vector<int> row = codes(c.seqs[i]);
    row.push_back(-1);
    EXPECT_EQ(s.row((int)i), row) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Stretches, UniqueSites, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PatternCase> &info) {
                           return std::string(info.param.label);
                         });

// Counts of an earlier, longer stretch must not survive into the next call.
TEST(UniqueSitesAgain, ClearsTheCountsOfTheLastCall) {
  {
    Stretch first({"AAAAAA", "AAAAAA"});
    unique_sites();
    ASSERT_EQ(site_counter[0], 6);
  }
  Stretch second({"A-", "AA"});
  unique_sites();
  EXPECT_EQ(num_unique, 1);
  EXPECT_EQ(site_counter[0], 1);
  EXPECT_EQ(site_counter[1], 0);
  EXPECT_EQ(num_no_gaps, 1);
  EXPECT_EQ(num_const, 1);
}

// The compression of the stretch t (rows of codes) done literally as the
// algorithm reads: every pattern's pass compares every later site, marked
// or not, and marks every later site with a gap.
struct Compression {
  std::vector<std::vector<int>> patterns;  // each as its column
  std::vector<int> counts;
  int no_gaps = 0, constant = 0;
  std::vector<int> row0;  // row 0 of the stretch afterwards
};

bool holds_excluded(const std::vector<std::vector<int>> &t, size_t site) {
  for (const auto &row : t)
    if (row[site] == 4 || row[site] == 15) return true;
  return false;
}

Compression literal_compression(std::vector<std::vector<int>> t) {
  Compression out;
  const size_t width = t[0].size();
  size_t s = 0;
  while (s < width && holds_excluded(t, s)) s++;
  for (size_t i = s; i < width; i++) {
    const int c0 = t[0][i];
    if (c0 == kMarker || c0 == 4 || c0 == 15) continue;
    std::vector<int> column;
    for (const auto &row : t) column.push_back(row[i]);
    out.patterns.push_back(column);
    out.counts.push_back(1);
    t[0][i] = kMarker;
    for (size_t k = i + 1; k < width; k++) {
      bool differs = false;
      for (size_t r = 0; r < t.size() && !differs; r++) differs = t[r][k] != column[r];
      if (!differs) {
        out.counts.back()++;
        t[0][k] = kMarker;
      } else if (holds_excluded(t, k)) {
        t[0][k] = kMarker;
      }
    }
  }
  for (size_t p = 0; p < out.patterns.size(); p++) {
    out.no_gaps += out.counts[p];
    bool same = true;
    for (const int c : out.patterns[p]) same = same && c == out.patterns[p][0];
    if (same) out.constant += out.counts[p];
  }
  out.row0 = t[0];
  return out;
}

// unique_sites on the stretch that stretch holds (made from seqs) against
// the literal algorithm.
void expect_literal_result(const std::vector<std::string> &seqs, const Stretch &stretch) {
  std::vector<std::vector<int>> table;
  for (const auto &s : seqs) table.push_back(codes(s));
  const Compression expected = literal_compression(table);
  unique_sites();
  ASSERT_EQ(num_unique, (int)expected.patterns.size());
  for (int p = 0; p < num_unique; p++) {
    EXPECT_EQ(stretch.pattern(p), expected.patterns[p]) << "pattern " << p;
    EXPECT_EQ(site_counter[p], expected.counts[p]) << "pattern " << p;
  }
  EXPECT_EQ(num_no_gaps, expected.no_gaps);
  EXPECT_EQ(num_const, expected.constant);
  std::vector<int> row0 = expected.row0;
  row0.push_back(-1);
  EXPECT_EQ(stretch.row(0), row0);
}

struct RandomStretches {
  const char *label;
  const char *letters;  // repeated letters make repeated and constant columns
  int max_taxa, max_width, trials;
};

std::vector<std::string> random_seqs(const RandomStretches &c, std::mt19937 &gen) {
  const int taxa = 1 + (int)(gen() % c.max_taxa);
  const int width = 1 + (int)(gen() % c.max_width);
  const size_t letters = strlen(c.letters);
  std::vector<std::string> seqs(taxa);
  for (auto &s : seqs)
    for (int j = 0; j < width; j++) s += c.letters[gen() % letters];
  return seqs;
}

const RandomStretches kRandom[] = {
    {"GapsAndN", "AGCT-NRAAG", 5, 40, 400},
    {"EveryCode", "AGCT-MRWSYKBDHVN?AAGG", 12, 300, 100},
    {"FewDistinctColumns", "AAAAAAG-", 30, 500, 50},
    {"ManyTaxa", "AGCT", 40, 200, 30},
};

// The hashed compression against the direct quadratic scan: the same
// patterns in the same order, the same counts and the same row 0.
TEST(UniqueSitesAgain, SameAsTheLiteralAlgorithm) {
  std::mt19937 gen(2026);
  for (const RandomStretches &c : kRandom) {
    SCOPED_TRACE(c.label);
    for (int trial = 0; trial < c.trials; trial++) {
      const std::vector<std::string> seqs = random_seqs(c, gen);
      SCOPED_TRACE(::testing::PrintToString(seqs));
      Stretch stretch(seqs);
      expect_literal_result(seqs, stretch);
    }
  }
}

// Every window copied out of a longer alignment compresses as the literal
// algorithm compresses that window alone.
TEST(UniqueSitesAgain, WindowsSameAsTheLiteralAlgorithm) {
  std::mt19937 gen(11);
  const RandomStretches alignment = {"Windows", "AGCT-NRAAGG", 6, 1, 1};
  std::vector<std::string> seqs = random_seqs(alignment, gen);
  for (auto &s : seqs)
    for (int j = 0; j < 400; j++) s += alignment.letters[gen() % 11];
  std::vector<std::vector<site_code>> full;
  std::vector<site_code *> full_rows;
  for (const auto &s : seqs) {
    full.emplace_back();
    for (const char c : s) full.back().push_back((site_code)base_code(c));
  }
  for (auto &row : full) full_rows.push_back(row.data());
  const int width = 37, slide = 13;
  std::vector<std::string> window;
  for (const auto &s : seqs) window.push_back(s.substr(0, width));
  Stretch stretch(window);
  ppBase_full = full_rows.data();
  for (int first = 0; first + width <= (int)seqs[0].size(); first += slide) {
    SCOPED_TRACE(first);
    for (size_t i = 0; i < seqs.size(); i++) window[i] = seqs[i].substr(first, width);
    copy_window(first);
    expect_literal_result(window, stretch);
  }
  ppBase_full = nullptr;
}

}  // namespace
