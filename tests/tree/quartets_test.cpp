// Quartet scores against a dense reference, and their resolution.
#include <gtest/gtest.h>
#include <math.h>

#include <random>

#include "reference_svd.h"
#include "tree_fixture.h"

namespace {

const quartet_scoring kPower = {4, 0, WEIGHT_POWER, STATISTIC_SVD};

// The three plain scores of the rows 0 to 3 of t at rank.
void plain_scores(PatternTable &t, const int *counts, int rank, double score[3]) {
  const pattern_view v = t.view();
  quartet_work w;
  make_quartet_work(v.patterns, &w);
  const quartet_scoring how = {rank, 0, WEIGHT_POWER, STATISTIC_SVD};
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

namespace {

// Jukes-Cantor probability that a base ends as end after branch length t.
double jc_probability(int start, int end, double t) {
  const double e = exp(-4.0 / 3.0 * t);
  return start == end ? 0.25 + 0.75 * e : 0.25 - 0.25 * e;
}

// Expected counts of the 256 patterns of sites along ab|cd (tips ta, tb,
// ta, tb; internal edge ti), half the sites invariable and half at twice
// the mean rate, as patterns of a table: a mixture of two rank-4
// flattenings, whose rank-4 score is biased towards ac|bd.
PatternTable rate_mixture_table(double ta, double tb, double ti, double sites) {
  const char *bases = "AGCT";
  std::vector<std::pair<std::string, int>> patterns;
  for (int cell = 0; cell < 256; cell++) {
    const int x[4] = {cell >> 6, (cell >> 4) & 3, (cell >> 2) & 3, cell & 3};
    const double len[4] = {ta, tb, ta, tb};
    double f = 0.0;
    for (const double rate : {0.0, 2.0})
      for (int u = 0; u < 4; u++)
        for (int v = 0; v < 4; v++)
          f += 0.5 * 0.25 * jc_probability(u, x[0], rate * len[0]) *
               jc_probability(u, x[1], rate * len[1]) * jc_probability(u, v, rate * ti) *
               jc_probability(v, x[2], rate * len[2]) * jc_probability(v, x[3], rate * len[3]);
    const int count = (int)lround(f * sites);
    if (count == 0) continue;
    std::string s(4, 'A');
    for (int t = 0; t < 4; t++) s[(size_t)t] = bases[x[t]];
    patterns.push_back({s, count});
  }
  return table_of(4, patterns);
}

}  // namespace

TEST(QuartetScores, RobustStatisticStaysRightWhereRatesVary) {
  // Short tips a and c, long tips b and d, a short internal edge: rank 4
  // joins the short tips, ac|bd, under half invariable sites; the robust
  // statistic, whose tail sees that only ab|cd has rank at most 10, keeps
  // the true split, with either weight.
  PatternTable t = rate_mixture_table(0.1, 0.3, 0.05, 100000);
  const pattern_view v = t.view();
  const int q[4] = {0, 1, 2, 3};
  struct Case {
    quartet_statistic statistic;
    quartet_weighting weight;
    int partner;  // of taxon 0 in the winning split
  };
  const Case cases[] = {{STATISTIC_SVD, WEIGHT_POWER, 2},
                        {STATISTIC_ROBUST, WEIGHT_POWER, 1},
                        {STATISTIC_ROBUST, WEIGHT_Z, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statistic * 2 + c.weight);
    const quartet_scoring how = {4, 0, c.weight, c.statistic};
    quartet_work w;
    make_quartet_work(v.patterns, &w);
    quartet_scores out;
    evaluate_quartet(&v, nullptr, t.counts.data(), nullptr, q, &how, &w, &out);
    const quartet r = resolve_quartet(q, out.score, out.se, &how);
    EXPECT_EQ(c.partner, r.t[1]);
    EXPECT_GT(r.weight, 0.0);
  }
}

TEST(QuartetScores, RobustStatisticKeepsTheTailWhereRankTenHoldsEverySite) {
  // 76 sites of 20 distinct patterns along ab|cd (a quartet of a simulated
  // alignment with missing data): every flattening has rank 10 or less,
  // so the rank-10 scores are rounding (2e-8, 3e-3, 2e-8) and their
  // first-order standard error vanishes, but one site could overturn
  // their margin.  The tail decides, and picks ab|cd; its scores are the
  // root of the mean squared SVD scores at ranks 4 to 15.
  PatternTable t = table_of(
      4, {{"AAAA", 29}, {"TTTT", 15}, {"GGGG", 7}, {"CCCC", 5}, {"AAGG", 3}, {"GAGG", 2}, {"AAAT", 2},
          {"TTTA", 1}, {"TCTT", 1}, {"TTGA", 1}, {"TTCC", 1}, {"CCGG", 1}, {"TTAA", 1}, {"TCCC", 1},
          {"ATTG", 1}, {"GAAA", 1}, {"TAAA", 1}, {"AGAA", 1}, {"GTTT", 1}, {"GCTT", 1}});
  const pattern_view v = t.view();
  const int q[4] = {0, 1, 2, 3};
  double tail[3] = {0.0, 0.0, 0.0};
  for (int rank = 4; rank <= 15; rank++) {
    double score[3];
    plain_scores(t, t.counts.data(), rank, score);
    for (int s = 0; s < 3; s++) tail[s] += score[s] * score[s] / 12.0;
  }
  for (const quartet_weighting weight : {WEIGHT_POWER, WEIGHT_Z}) {
    const quartet_scoring how = {4, 0, weight, STATISTIC_ROBUST};
    quartet_work w;
    make_quartet_work(v.patterns, &w);
    quartet_scores out;
    evaluate_quartet(&v, nullptr, t.counts.data(), nullptr, q, &how, &w, &out);
    for (int s = 0; s < 3; s++) EXPECT_NEAR(sqrt(tail[s]), out.score[s], 1e-12);
    EXPECT_EQ(1, resolve_quartet(q, out.score, out.se, &how).t[1]);
  }
}

TEST(QuartetScores, RobustReplicatesScoreAsTheData) {
  // A replicate drawn as the data's own counts scores as the data.
  PatternTable t = rate_mixture_table(0.1, 0.3, 0.05, 20000);
  const pattern_view v = t.view();
  const int q[4] = {0, 1, 2, 3};
  const quartet_scoring how = {4, 0, WEIGHT_Z, STATISTIC_ROBUST};
  quartet_work w;
  make_quartet_work(v.patterns, &w);
  quartet_scores data;
  evaluate_quartet(&v, nullptr, t.counts.data(), nullptr, q, &how, &w, &data);
  prepare_replicates(&v, nullptr, t.counts.data(), q, &how, &w);
  const size_t stride = replicate_stride(1);
  std::vector<int> counts((size_t)v.patterns * stride, 0);
  for (int p = 0; p < v.patterns; p++) counts[(size_t)p * stride] = t.counts[(size_t)p];
  double score[3];
  replicate_quartet_scores(counts.data(), 1, &how, &w, score);
  for (int s = 0; s < 3; s++) EXPECT_NEAR(data.score[s], score[s], 1e-12);
}

TEST(QuartetScores, ZWeightOfAMarginNoUnitMovesIsNothing) {
  // Identical sequences score their three splits alike up to rounding: a
  // margin of 1e-8 with a standard error of 1e-19 must not outweigh a
  // quartet that the sites resolve.
  const quartet_scoring z = {4, 0, WEIGHT_Z, STATISTIC_SVD};
  const int four[4] = {0, 1, 2, 3};
  const struct {
    double score[3], se, weight;
  } cases[] = {{{2e-8, 1e-8, 2e-8}, 1e-19, 0.0}, {{0.1, 0.3, 0.2}, 0.02, 5.0}};
  for (const auto &c : cases) EXPECT_NEAR(c.weight, resolve_quartet(four, c.score, c.se, &z).weight, 1e-12);
}
