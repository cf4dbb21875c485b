// unique_sites on small stretches of an alignment's codes.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base_codes.h"
#include "flatBinary.h"

namespace {

// A cell that no code has been written to.
constexpr site_code kUnwritten = 0xFF;

// Cells as ints, kUnwritten as -1.
std::vector<int> as_ints(const std::vector<site_code> &cells) {
  std::vector<int> out;
  for (const site_code c : cells) out.push_back(c == kUnwritten ? -1 : c);
  return out;
}

// An alignment's codes made from sequences, and the stretch that the
// compression fills from them.
class Stretch {
 public:
  explicit Stretch(const std::vector<std::string> &seqs) : rows_(seqs.size()) {
    for (size_t i = 0; i < seqs.size(); i++) {
      for (const char c : seqs[i]) rows_[i].push_back((site_code)base_code(c));
      rows_[i].push_back(kUnwritten);
      row_ptrs_.push_back(rows_[i].data());
    }
    table_ = {(int)seqs.size(), (int)seqs[0].size(), row_ptrs_.data()};
    clear_stretch(&st_);
  }
  ~Stretch() { free_stretch(&st_); }

  // Compresses sites first .. first + length - 1 (-1: all).
  void compress(int first = 0, int length = -1) {
    free_stretch(&st_);
    ASSERT_EQ(FLAT_OK, unique_sites(&table_, first, length < 0 ? table_.sites : length, 1, &st_));
  }
  const struct stretch &st() const { return st_; }
  std::vector<int> row(int i) const { return as_ints(rows_[i]); }

  // Pattern p as the codes of its rows.
  std::vector<int> pattern(int p) const {
    std::vector<int> codes;
    for (int t = 0; t < st_.taxa; t++) codes.push_back(pattern_code(&st_, p, t));
    return codes;
  }

 private:
  std::vector<std::vector<site_code>> rows_;
  std::vector<site_code *> row_ptrs_;
  struct site_table table_;
  struct stretch st_;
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
};

void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.label; }

const PatternCase kCases[] = {
    {"AllSitesExcluded", {"A-CN", "-AGT", "CC?A"}, {}, {}, 0, 0},
    {"RepeatedColumnOnly", {"-AAA-AAAN", "C-CCC?CCC", "GG-GGG-GG"}, {"ACG"}, {2}, 2, 0},
    {"FirstOccurrenceOrder", {"CACGAC", "TGTTGT"}, {"CT", "AG", "GT"}, {3, 2, 1}, 6, 0},
    {"OneUndeterminedExcludes", {"AAA", "ANA", "AAA"}, {"AAA"}, {2}, 2, 2},
    {"AmbiguityCodes", {"RARY", "RRRC", "RARY"}, {"RRR", "ARA", "YCY"}, {2, 1, 1}, 4, 2},
    {"AmbiguityMatchesOnlyItself", {"ARAN", "AAAA"}, {"AA", "RA"}, {2, 1}, 3, 2},
    {"OneSequence", {"ACG-TANC"}, {"A", "C", "G", "T"}, {2, 2, 1, 1}, 6, 6},
    {"NoGapsAnywhere",
     {"ACGTAC", "ACGTTC"},
     {"AA", "CC", "GG", "TT", "AT"},
     {1, 2, 1, 1, 1},
     6,
     5},
    {"GapsBeforeAndAfter", {"-ACA-", "AAC?C"}, {"AA", "CC"}, {1, 1}, 2, 2},
};

class UniqueSites : public ::testing::TestWithParam<PatternCase> {};

TEST_P(UniqueSites, Compresses) {
  const PatternCase &c = GetParam();
  Stretch s(c.seqs);
  s.compress();
  const struct stretch &st = s.st();
  ASSERT_EQ(st.patterns, (int)c.patterns.size());
  for (int p = 0; p < st.patterns; p++) {
    EXPECT_EQ(s.pattern(p), codes(c.patterns[p])) << "pattern " << p;
    EXPECT_EQ(st.counter[p], c.counts[p]) << "pattern " << p;
  }
  EXPECT_EQ(st.gap_free, c.no_gaps);
  EXPECT_EQ(st.constant, c.constant);

  // The alignment is only read.
  for (size_t i = 0; i < c.seqs.size(); i++) {
    std::vector<int> row = codes(c.seqs[i]);
    row.push_back(-1);
    EXPECT_EQ(s.row((int)i), row) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Stretches, UniqueSites, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PatternCase> &info) {
                           return std::string(info.param.label);
                         });

// A stretch compressed again holds the counts of its last call only.
TEST(UniqueSitesAgain, ClearsTheCountsOfTheLastCall) {
  Stretch s({"AAAAAA-", "AAAAAAA"});
  s.compress();
  ASSERT_EQ(s.st().counter[0], 6);
  s.compress(5, 2);
  EXPECT_EQ(s.st().patterns, 1);
  EXPECT_EQ(s.st().counter[0], 1);
  EXPECT_EQ(s.st().gap_free, 1);
  EXPECT_EQ(s.st().constant, 1);
}

// The compression of the stretch t (rows of codes) done literally as the
// direct quadratic scan reads: every pattern's pass compares every later
// site, marked or not, and marks every later site with a gap.
struct Compression {
  std::vector<std::vector<int>> patterns;  // each as its column
  std::vector<int> counts;
  int no_gaps = 0, constant = 0;
  std::vector<int> site_pattern;  // of each gap-free site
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
  const int marker = 99;
  std::vector<int> pattern_of(width, -1);
  for (size_t i = s; i < width; i++) {
    const int c0 = t[0][i];
    if (c0 == marker || c0 == 4 || c0 == 15) continue;
    std::vector<int> column;
    for (const auto &row : t) column.push_back(row[i]);
    out.patterns.push_back(column);
    out.counts.push_back(1);
    t[0][i] = marker;
    pattern_of[i] = (int)out.patterns.size() - 1;
    for (size_t k = i + 1; k < width; k++) {
      bool differs = false;
      for (size_t r = 0; r < t.size() && !differs; r++) differs = t[r][k] != column[r];
      if (!differs) {
        out.counts.back()++;
        t[0][k] = marker;
        pattern_of[k] = pattern_of[i];
      } else if (holds_excluded(t, k)) {
        t[0][k] = marker;
      }
    }
  }
  for (const int p : pattern_of)
    if (p >= 0) out.site_pattern.push_back(p);
  for (size_t p = 0; p < out.patterns.size(); p++) {
    out.no_gaps += out.counts[p];
    bool same = true;
    for (const int c : out.patterns[p]) same = same && c == out.patterns[p][0];
    if (same) out.constant += out.counts[p];
  }
  return out;
}

// The compression of sites first .. first + seqs' length - 1 of stretch
// against the literal scan of seqs, which hold those sites.
void expect_literal_result(const std::vector<std::string> &seqs, Stretch *stretch, int first) {
  std::vector<std::vector<int>> table;
  for (const auto &s : seqs) table.push_back(codes(s));
  const Compression expected = literal_compression(table);
  stretch->compress(first, (int)seqs[0].size());
  const struct stretch &st = stretch->st();
  ASSERT_EQ(st.patterns, (int)expected.patterns.size());
  for (int p = 0; p < st.patterns; p++) {
    EXPECT_EQ(stretch->pattern(p), expected.patterns[p]) << "pattern " << p;
    EXPECT_EQ(st.counter[p], expected.counts[p]) << "pattern " << p;
  }
  EXPECT_EQ(st.gap_free, expected.no_gaps);
  EXPECT_EQ(st.constant, expected.constant);
  EXPECT_EQ(std::vector<int>(st.site_pattern, st.site_pattern + st.gap_free),
            expected.site_pattern);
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
// patterns in the same order, the same counts and the same pattern of
// every gap-free site.
TEST(UniqueSitesAgain, SameAsTheLiteralAlgorithm) {
  std::mt19937 gen(2026);
  for (const RandomStretches &c : kRandom) {
    SCOPED_TRACE(c.label);
    for (int trial = 0; trial < c.trials; trial++) {
      const std::vector<std::string> seqs = random_seqs(c, gen);
      SCOPED_TRACE(::testing::PrintToString(seqs));
      Stretch stretch(seqs);
      expect_literal_result(seqs, &stretch, 0);
    }
  }
}

// Every window of a longer alignment compresses as the literal algorithm
// compresses that window alone.
TEST(UniqueSitesAgain, WindowsSameAsTheLiteralAlgorithm) {
  std::mt19937 gen(11);
  const RandomStretches alignment = {"Windows", "AGCT-NRAAGG", 6, 1, 1};
  std::vector<std::string> seqs = random_seqs(alignment, gen);
  for (auto &s : seqs)
    for (int j = 0; j < 400; j++) s += alignment.letters[gen() % 11];
  Stretch stretch(seqs);
  const int width = 37, slide = 13;
  std::vector<std::string> window(seqs.size());
  for (int first = 0; first + width <= (int)seqs[0].size(); first += slide) {
    SCOPED_TRACE(first);
    for (size_t i = 0; i < seqs.size(); i++) window[i] = seqs[i].substr(first, width);
    expect_literal_result(window, &stretch, first);
  }
}

// Pattern tables larger than the hash table's first size, which must grow
// without losing or renumbering a pattern.
TEST(UniqueSitesAgain, ManyPatternsGrowTheTable) {
  std::mt19937 gen(5);
  const RandomStretches many = {"Many", "AGCT", 1, 1, 1};
  std::vector<std::string> seqs(9);
  for (auto &s : seqs)
    for (int j = 0; j < 6000; j++) s += many.letters[gen() % 4];
  for (auto &s : seqs) s += s.substr(0, 3000); /* repeats of early patterns */
  Stretch stretch(seqs);
  expect_literal_result(seqs, &stretch, 0);
}

// Pattern tables whose slots outgrow what the heap holds: their slots are
// mapped and given back page by page as they are doubled, and no pattern
// may be lost or renumbered on the way.  Checked against a map of columns.
TEST(UniqueSitesAgain, LargeTablesGrowWithoutLosingAPattern) {
  std::mt19937 gen(9);
  std::vector<std::string> seqs(9);
  for (auto &s : seqs)
    for (int j = 0; j < 160000; j++) s += "AGCT"[gen() % 4];
  for (auto &s : seqs) s += s.substr(0, 40000); /* early patterns again, after the growths */
  Stretch stretch(seqs);
  stretch.compress();
  const struct stretch &st = stretch.st();
  std::map<std::vector<int>, int> number;
  std::vector<int> counts, site_pattern;
  for (size_t j = 0; j < seqs[0].size(); j++) {
    std::vector<int> column;
    for (const auto &s : seqs) column.push_back(base_code(s[j]));
    const auto found = number.emplace(column, (int)counts.size());
    if (found.second) counts.push_back(0);
    counts[(size_t)found.first->second]++;
    site_pattern.push_back(found.first->second);
  }
  ASSERT_EQ(st.patterns, (int)counts.size());
  EXPECT_EQ(std::vector<int>(st.counter, st.counter + st.patterns), counts);
  EXPECT_EQ(std::vector<int>(st.site_pattern, st.site_pattern + st.gap_free), site_pattern);
  for (const auto &entry : number) ASSERT_EQ(stretch.pattern(entry.second), entry.first);
}

}  // namespace
