// Quartet scores against a dense reference, and their resolution.
#include <gtest/gtest.h>
#include <math.h>

#include <random>

#include "reference_svd.h"
#include "tree_fixture.h"

namespace {

const quartet_scoring kPower = {4, 0, WEIGHT_POWER};

// The three plain scores of the rows 0 to 3 of t at rank.
void plain_scores(PatternTable &t, const int *counts, int rank, double score[3]) {
  const pattern_view v = t.view();
  quartet_work w;
  make_quartet_work(v.patterns, &w);
  const quartet_scoring how = {rank, 0, WEIGHT_POWER};
  const int q[4] = {0, 1, 2, 3};
  quartet_scores out;
  evaluate_quartet(&v, nullptr, counts, nullptr, q, &how, &w, &out);
  for (int s = 0; s < 3; s++) score[s] = out.score[s];
}

// Dense score of split {x, y} | rest of a 4-taxon pattern table: the
// flattening of its pure patterns, the norm of all of them.
double dense_quartet_score(const std::vector<std::pair<std::string, int>> &patterns, int x, int y,
                           int rank) {
  const char *bases = "AGCT";
  int other[2], k = 0;
  for (int t = 0; t < 4; t++)
    if (t != x && t != y) other[k++] = t;
  std::vector<double> f(256, 0.0);
  double total = 0.0, norm2 = 0.0;
  for (const auto &p : patterns) total += p.second;
  for (const auto &p : patterns) {
    const double freq = p.second / total;
    norm2 += freq * freq;
    int code[4], pure = 1;
    for (int t = 0; t < 4; t++) {
      const char *at = strchr(bases, p.first[(size_t)t]);
      pure &= at != nullptr;
      code[t] = at ? (int)(at - bases) : 0;
    }
    if (pure) f[(size_t)(code[x] * 4 + code[y]) * 16 + code[other[0]] * 4 + code[other[1]]] += freq;
  }
  return sqrt(1.0 - reference_sum_of_squares(16, 16, f, rank) / norm2);
}

std::vector<std::pair<std::string, int>> random_quartet_patterns(unsigned seed, bool ambiguous) {
  std::mt19937 gen(seed);
  std::vector<std::pair<std::string, int>> out;
  std::map<std::string, int> seen;
  // Sites along ab|cd: a and b share more than a and c.
  for (int i = 0; i < 400; i++) {
    std::string s(4, 'A');
    const char *bases = "AGCT";
    const int root = (int)(gen() % 4), left = gen() % 5 ? root : (int)(gen() % 4),
              right = gen() % 5 ? root : (int)(gen() % 4);
    s[0] = bases[gen() % 4 ? left : gen() % 4];
    s[1] = bases[gen() % 4 ? left : gen() % 4];
    s[2] = bases[gen() % 4 ? right : gen() % 4];
    s[3] = bases[gen() % 4 ? right : gen() % 4];
    if (ambiguous && i % 37 == 0) s[(size_t)(i % 4)] = "RYKMN"[i % 4];
    if (seen.count(s))
      out[(size_t)seen[s]].second++;
    else {
      seen[s] = (int)out.size();
      out.push_back({s, 1});
    }
  }
  return out;
}

TEST(QuartetScores, AgreeWithDenseReference) {
  struct Case {
    unsigned seed;
    bool ambiguous;
    int rank;
  };
  const Case cases[] = {{1, false, 4}, {2, true, 4}, {3, false, 1}, {4, true, 2}, {5, false, 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    const auto patterns = random_quartet_patterns(c.seed, c.ambiguous);
    PatternTable t = table_of(4, patterns);
    double score[3];
    plain_scores(t, t.counts.data(), c.rank, score);
    const int partner[3] = {1, 2, 3};
    for (int s = 0; s < 3; s++)
      EXPECT_NEAR(dense_quartet_score(patterns, 0, partner[s], c.rank), score[s], 1e-9);
    const int four[4] = {0, 1, 2, 3};
    const quartet q = resolve_quartet(four, score, 0.0, &kPower);
    EXPECT_EQ(1, q.t[1]);  // the simulated split ab|cd
    EXPECT_GT(q.weight, 0.0);
  }
}

TEST(QuartetScores, ResolutionTakesTheLowestWeightedByMarginOverNoise) {
  // The weight is the margin over the next lowest score divided by the
  // lowest score to the fourth, that score no lower than the floor.
  struct Case {
    double score[3];
    int pair[4];
    double weight;
  };
  const Case cases[] = {
      {{0.1, 0.3, 0.2}, {5, 6, 7, 8}, 1000.0},       {{0.3, 0.05, 0.2}, {5, 7, 6, 8}, 24000.0},
      {{0.4, 0.3, 0.1}, {5, 8, 6, 7}, 2000.0},       {{0.2, 0.2, 0.2}, {5, 6, 7, 8}, 0.0},
      {{0.5, 0.5, 0.0}, {5, 8, 6, 7}, 0.5e16},        // exact: the floor
      {{0.01, 2e-5, 0.3}, {5, 7, 6, 8}, 0.00998e16},  // below the floor
  };
  for (const Case &c : cases) {
    const int four[4] = {5, 6, 7, 8};
    const quartet q = resolve_quartet(four, c.score, 0.0, &kPower);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.pair[i], q.t[i]);
    EXPECT_NEAR(c.weight, q.weight, 1e-12 * c.weight);
  }
}

TEST(QuartetScores, PatternsWithoutCountsAreLeftOut) {
  // A resampled table gives some patterns no count: they must weigh
  // nothing, and no sites at all scores every split 1.
  PatternTable t = table_of(4, {{"AACC", 3}, {"AGCT", 2}, {"GGTT", 0}, {"ACGT", 0}});
  PatternTable u = table_of(4, {{"AACC", 3}, {"AGCT", 2}});
  double st[3], su[3];
  plain_scores(t, t.counts.data(), 1, st);
  plain_scores(u, u.counts.data(), 1, su);
  for (int s = 0; s < 3; s++) EXPECT_DOUBLE_EQ(su[s], st[s]);
  const int none[4] = {0, 0, 0, 0};
  plain_scores(t, none, 1, st);
  for (int s = 0; s < 3; s++) EXPECT_EQ(1.0, st[s]);
}

TEST(QuartetSample, AllOrDrawnWithTheSeed) {
  int sampled = 0;
  EXPECT_EQ(quartets_of(7) * 4, (long)quartet_taxa(7, 0, 1, &sampled).size());
  EXPECT_EQ(0, sampled);
  EXPECT_EQ(quartets_of(7) * 4, (long)quartet_taxa(7, 1000, 1, &sampled).size());
  EXPECT_EQ(0, sampled);
  const std::vector<int> a = quartet_taxa(30, 50, 9, &sampled);
  EXPECT_EQ(1, sampled);
  EXPECT_EQ(a, quartet_taxa(30, 50, 9, &sampled));
  EXPECT_NE(a, quartet_taxa(30, 50, 10, &sampled));
  for (size_t i = 0; i < a.size(); i += 4)
    EXPECT_TRUE(a[i] < a[i + 1] && a[i + 1] < a[i + 2] && a[i + 2] < a[i + 3] && a[i + 3] < 30);
}

}  // namespace
