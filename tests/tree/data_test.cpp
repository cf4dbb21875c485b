// What a quartet reads of the data: the sites its own four rows share,
// the pooled individuals of species, the replicates from its map, and the
// standard error of its margin.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <set>

#include "tree.h"
#include "tree_fixture.h"

namespace {

const quartet_scoring kPlain = {4, 0, WEIGHT_POWER, STATISTIC_SVD};

quartet_scores scores_of(PatternTable &t, const int q[4], const quartet_scoring &how,
                         const taxon_groups *groups = nullptr) {
  const pattern_view v = t.view();
  quartet_work w;
  make_quartet_work(v.patterns, &w);
  quartet_scores out;
  evaluate_quartet(&v, groups, t.counts.data(), nullptr, q, &how, &w, &out);
  return out;
}

// The fixture's patterns with a fifth row that is a gap at all but every
// tenth pattern, and N at one of those.
PatternTable with_gappy_row(const PatternTable &t) {
  PatternTable u = t;
  std::vector<unsigned char> row(t.counts.size(), 4);
  for (size_t p = 0; p < row.size(); p += 10) row[p] = t.rows[0][p];
  row[0] = 15;
  u.rows.push_back(row);
  u.taxa++;
  return u;
}

TEST(QuartetSites, EachQuartetUsesTheSitesItsOwnRowsShare) {
  PatternTable t = read_fixture("balanced8.infile");
  PatternTable u = with_gappy_row(t);
  const int without[4] = {0, 2, 4, 6}, with[4] = {0, 2, 4, 8};
  const quartet_scores a = scores_of(t, without, kPlain), b = scores_of(u, without, kPlain);
  EXPECT_EQ(400.0, b.sites);
  for (int s = 0; s < 3; s++) EXPECT_EQ(a.score[s], b.score[s]);
  long shared = 0;
  for (size_t p = 10; p < t.counts.size(); p += 10) shared += t.counts[p];
  EXPECT_EQ((double)shared, scores_of(u, with, kPlain).sites);

  // The tree of all nine rows keeps the eight taxa's tree, and the log
  // says what the median quartet used.
  tree_settings s = {kPlain, 0, 7, 0, 1, 1, nullptr, nullptr, 0, 0};
  const pattern_view v = u.view();
  tree_result r;
  char message[256];
  ASSERT_EQ(1, build_quartet_tree(&v, u.counts.data(), &s, &r, message, sizeof message));
  EXPECT_EQ(shared, r.sites);
  EXPECT_EQ(400.0, r.median_sites);
  free_tree_result(&r);
}

TEST(QuartetSpecies, IndividualsPooledGiveTheTreeOfTheSpecies) {
  // Two individuals per species: each a copy of the fixture's taxon with
  // a base changed at every 17th site, the second also N at some.
  PatternTable t = read_fixture("balanced8.infile");
  PatternTable u;
  u.taxa = 16;
  u.counts = t.counts;
  std::vector<int> species_of;
  for (int k = 0; k < 8; k++)
    for (int i = 0; i < 2; i++) {
      std::vector<unsigned char> row = t.rows[(size_t)k];
      for (size_t p = (size_t)(k + 3 * i) % 17; p < row.size(); p += 17)
        row[p] = i == 1 && p % 2 ? 15 : (unsigned char)((row[p] + 1) % 4);
      u.rows.push_back(row);
      species_of.push_back(k);
    }
  std::vector<int> first = {0}, member;
  for (int k = 0; k < 8; k++) {
    member.push_back(2 * k);
    member.push_back(2 * k + 1);
    first.push_back(2 * k + 2);
  }
  const pattern_view v = u.view();
  const tree_data d = {v, u.counts.data(), 400, nullptr, 0, nullptr,
                       {8, first.data(), member.data()}};
  const tree_settings s = {kPlain, 0, 7, 0, 1, 1, nullptr, nullptr, 0, 0};
  tree_result species, taxa;
  char message[256];
  ASSERT_EQ(1, build_tree_from_data(&d, &s, &species, message, sizeof message)) << message;
  const pattern_view tv = t.view();
  ASSERT_EQ(1, build_quartet_tree(&tv, t.counts.data(), &s, &taxa, message, sizeof message));
  EXPECT_EQ(8, species.taxa);
  EXPECT_EQ(70, species.quartets_used);
  std::set<std::vector<uint64_t>> a, b;
  // The same splits, leaf k the species k.
  char *names[8];
  std::string text[8];
  for (int k = 0; k < 8; k++) {
    text[k] = "s" + std::to_string(k);
    names[k] = &text[k][0];
  }
  char *const ns = tree_newick(&species.tree, names, nullptr);
  char *const nt = tree_newick(&taxa.tree, names, nullptr);
  EXPECT_STREQ(nt, ns);
  free(ns);
  free(nt);
  free_tree_result(&species);
  free_tree_result(&taxa);
}

// Four-taxon patterns along ab|cd with a gamma-like mixture of rates, n sites.
PatternTable mixture_quartet(unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::map<std::string, int> seen;
  std::vector<std::pair<std::string, int>> patterns;
  const char *bases = "AGCT";
  for (int i = 0; i < n; i++) {
    const double change = i % 3 == 0 ? 0.02 : i % 3 == 1 ? 0.15 : 0.4;
    auto mutate = [&](int b) {
      return std::uniform_real_distribution<double>(0, 1)(gen) < change ? (int)(gen() % 4) : b;
    };
    const int root = (int)(gen() % 4), left = mutate(root), right = mutate(root);
    std::string s = {bases[mutate(left)], bases[mutate(left)], bases[mutate(right)],
                     bases[mutate(right)]};
    if (seen.count(s)) {
      patterns[(size_t)seen[s]].second++;
    } else {
      seen[s] = (int)patterns.size();
      patterns.push_back({s, 1});
    }
  }
  return table_of(4, patterns);
}

TEST(QuartetReplicates, FromTheMapTheScoresOfTheCountsTheyAreGiven) {
  // A replicate whose counts are the data's scores as the data; others,
  // near the data as replicates are, as a quartet evaluated on those
  // counts, for plain and scaled flattenings and ranks low and high.
  PatternTable t = mixture_quartet(3, 3000);
  const pattern_view v = t.view();
  const int q[4] = {0, 1, 2, 3};
  for (const quartet_scoring how : {quartet_scoring{4, 0, WEIGHT_POWER, STATISTIC_SVD},
                                    quartet_scoring{10, 1, WEIGHT_Z, STATISTIC_SVD},
                                    quartet_scoring{1, 0, WEIGHT_Z, STATISTIC_SVD}}) {
    SCOPED_TRACE(how.rank);
    const int B = 3;
    const size_t stride = replicate_stride(B);
    std::vector<int> counts(t.counts.size() * stride, 0);
    std::vector<std::vector<int>> each(B, std::vector<int>(t.counts.size()));
    for (size_t p = 0; p < t.counts.size(); p++)
      for (int r = 0; r < B; r++) {
        each[(size_t)r][p] = r == 0 ? t.counts[p] : t.counts[p] + (int)((p * (r + 2)) % 3) - 1;
        counts[p * stride + (size_t)r] = each[(size_t)r][p];
      }
    quartet_work w;
    make_quartet_work(v.patterns, &w);
    prepare_replicates(&v, nullptr, t.counts.data(), q, &how, &w);
    std::vector<double> score(3 * B);
    replicate_quartet_scores(counts.data(), B, &how, &w, score.data());
    for (int r = 0; r < B; r++) {
      quartet_work x;
      make_quartet_work(v.patterns, &x);
      quartet_scores exact;
      evaluate_quartet(&v, nullptr, each[(size_t)r].data(), nullptr, q, &how, &x, &exact);
      for (int s = 0; s < 3; s++) EXPECT_NEAR(exact.score[s], score[(size_t)(3 * r + s)], 1e-6);
    }
  }
}

TEST(QuartetWeight, StandardErrorOfTheMarginMatchesItsSpreadOverReplicates) {
  // The first-order standard error against the spread of the margin over
  // 400 multinomial replicates of 20,000 sites, plain and scaled (with
  // 2,000 sites the scaled flattening's sparse cells bend the margin
  // enough to put the first order 20% out).
  PatternTable t = mixture_quartet(5, 20000);
  const pattern_view v = t.view();
  const int q[4] = {0, 1, 2, 3};
  for (const int scaled : {0, 1}) {
    SCOPED_TRACE(scaled);
    const quartet_scoring how = {4, scaled, WEIGHT_Z, STATISTIC_SVD};
    const quartet_scores data = scores_of(t, q, how);
    const int B = 400;
    const size_t stride = replicate_stride(B);
    std::vector<int> counts(t.counts.size() * stride, 0);
    std::mt19937_64 gen(9);
    std::discrete_distribution<int> site(t.counts.begin(), t.counts.end());
    for (int r = 0; r < B; r++)
      for (int i = 0; i < 20000; i++) counts[(size_t)site(gen) * stride + (size_t)r]++;
    quartet_work w;
    make_quartet_work(v.patterns, &w);
    prepare_replicates(&v, nullptr, t.counts.data(), q, &how, &w);
    std::vector<double> score(3 * B);
    replicate_quartet_scores(counts.data(), B, &how, &w, score.data());
    // The margin of the data's two lowest splits, ab|cd first.
    const int next = data.score[1] < data.score[2] ? 1 : 2;
    EXPECT_LT(data.score[0], data.score[next]);
    double sum = 0.0, squares = 0.0;
    for (int r = 0; r < B; r++) {
      const double m = score[(size_t)(3 * r + next)] - score[(size_t)(3 * r)];
      sum += m;
      squares += m * m;
    }
    const double sd = sqrt((squares - sum * sum / B) / (B - 1));
    EXPECT_NEAR(sd, data.se, 0.15 * sd);
  }
}

}  // namespace
