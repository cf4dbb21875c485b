// What a quartet reads of the data: the sites its own four rows share,
// the pooled individuals of species, the replicates from its map, and the
// standard error of its margin.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>

#include <random>
#include <set>

#include "resample.h"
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
  tree_settings s = {kPlain, 0, 7, 0, 1, 1, nullptr, nullptr, 0, 0, 0, 0};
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
  const tree_settings s = {kPlain, 0, 7, 0, 1, 1, nullptr, nullptr, 0, 0, 0, 0};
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

TEST(QuartetSpecies, PooledCountsAreThoseOfEveryQuartetOfIndividualsRecounted) {
  // Species of 3, 2, 1 and 2 individuals, copies of the fixture's taxa
  // 0, 2, 4, 6 with bases changed, gaps, N and ambiguity codes here and
  // there; pooled, against a table of four rows that stacks the sites of
  // every quartet of individuals one after another, as they were counted
  // quartet by quartet, each site of the fixture one unit of the stacked
  // sites.  Scores and sites are the same to the bit, and so are the
  // replicates' scores; the standard error adds the same terms in another
  // order.
  PatternTable t = read_fixture("balanced8.infile");
  const int sizes[4] = {3, 2, 1, 2};
  PatternTable u;
  u.counts = t.counts;
  std::vector<int> first = {0}, member;
  for (int k = 0; k < 4; k++) {
    for (int i = 0; i < sizes[k]; i++) {
      std::vector<unsigned char> row = t.rows[(size_t)(2 * k)];
      for (size_t p = (size_t)(k + 5 * i) % 13; p < row.size(); p += 13)
        row[p] = (unsigned char)(i == 1 ? (p % 3 ? 4 + p % 12 : 15) : (row[p] + 1 + i) % 4);
      member.push_back(u.taxa++);
      u.rows.push_back(row);
    }
    first.push_back((int)member.size());
  }
  const size_t P = u.counts.size();
  PatternTable stacked;
  stacked.taxa = 4;
  stacked.rows.assign(4, {});
  for (int a = first[0]; a < first[1]; a++)
    for (int b = first[1]; b < first[2]; b++)
      for (int c = first[2]; c < first[3]; c++)
        for (int d = first[3]; d < first[4]; d++) {
          const int r[4] = {a, b, c, d};
          for (int k = 0; k < 4; k++)
            stacked.rows[(size_t)k].insert(stacked.rows[(size_t)k].end(), u.rows[(size_t)r[k]].begin(),
                                           u.rows[(size_t)r[k]].end());
          stacked.counts.insert(stacked.counts.end(), u.counts.begin(), u.counts.end());
        }
  const size_t pooled = stacked.counts.size() / P;
  ASSERT_EQ(12u, pooled);
  std::vector<int> unit_first = {0}, unit_pattern, unit_count;
  for (size_t p = 0; p < P; p++)
    for (int site = 0; site < u.counts[p]; site++) {
      for (size_t i = 0; i < pooled; i++) {
        unit_pattern.push_back((int)(i * P + p));
        unit_count.push_back(1);
      }
      unit_first.push_back((int)unit_pattern.size());
    }
  const sampling_units sites = {(int)unit_first.size() - 1, unit_first.data(), unit_pattern.data(),
                                unit_count.data()};
  const taxon_groups groups = {4, first.data(), member.data()};
  const int species[4] = {0, 1, 2, 3}, rows[4] = {0, 1, 2, 3};
  const pattern_view uv = u.view(), sv = stacked.view();
  for (const quartet_scoring how :
       {quartet_scoring{4, 0, WEIGHT_Z, STATISTIC_SVD}, quartet_scoring{4, 1, WEIGHT_Z, STATISTIC_SVD},
        quartet_scoring{4, 0, WEIGHT_Z, STATISTIC_ROBUST}}) {
    SCOPED_TRACE(how.scaled + 2 * how.statistic);
    quartet_work w, x;
    make_quartet_work(uv.patterns, &w);
    make_quartet_work(sv.patterns, &x);
    quartet_scores a, b;
    evaluate_quartet(&uv, &groups, u.counts.data(), nullptr, species, &how, &w, &a);
    evaluate_quartet(&sv, nullptr, stacked.counts.data(), &sites, rows, &how, &x, &b);
    EXPECT_GT(w.cells, 256);  // ambiguous cells, numbered alike
    EXPECT_EQ(b.sites, a.sites * (double)pooled);
    for (int s = 0; s < 3; s++) EXPECT_EQ(b.score[s], a.score[s]);
    EXPECT_GT(a.se, 0.0);
    EXPECT_NEAR(b.se, a.se, 1e-12 * b.se);

    const int B = 3;
    const size_t stride = replicate_stride(B);
    std::vector<int> counts(P * stride), stacked_counts(pooled * P * stride);
    for (size_t p = 0; p < P; p++)
      for (int r = 0; r < B; r++) counts[p * stride + (size_t)r] = (int)((p * (r + 3)) % 4);
    for (size_t i = 0; i < pooled; i++)
      std::copy(counts.begin(), counts.end(), stacked_counts.begin() + (ptrdiff_t)(i * P * stride));
    prepare_replicates(&uv, &groups, u.counts.data(), species, &how, &w);
    prepare_replicates(&sv, nullptr, stacked.counts.data(), rows, &how, &x);
    std::vector<double> sa(3 * B), sb(3 * B);
    replicate_quartet_scores(counts.data(), B, &how, &w, sa.data());
    replicate_quartet_scores(stacked_counts.data(), B, &how, &x, sb.data());
    for (int i = 0; i < 3 * B; i++) EXPECT_EQ(sb[(size_t)i], sa[(size_t)i]);
  }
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

TEST(QuartetReplicates, SteadyQuartetsKeepTheirResolutionInEveryReplicate) {
  // Every quartet of the first 10 taxa of the 24-taxon caterpillar (1,000
  // sites, so that many are in doubt) scored in 40 replicates of the
  // sites: those whose margin is at least TREE_STEADY_Z standard errors,
  // which the replicate trees take as the data resolves them, are
  // resolved so in every replicate, while others turn in some; a tree of
  // 1,500 quartets drawn says how many it kept steady.
  PatternTable t = read_fixture("caterpillar24.infile");
  const pattern_view v = t.view();
  const int B = 40;
  const size_t P = t.counts.size(), stride = replicate_stride(B);
  std::vector<int> counts(P * stride), one(P);
  for (int r = 0; r < B; r++) {
    resample_site_counts(t.counts.data(), (int)P, 3, (uint64_t)r + 1, one.data());
    for (size_t p = 0; p < P; p++) counts[p * stride + (size_t)r] = one[p];
  }
  for (const quartet_scoring how :
       {quartet_scoring{4, 0, WEIGHT_Z, STATISTIC_SVD}, quartet_scoring{4, 0, WEIGHT_Z, STATISTIC_ROBUST}}) {
    SCOPED_TRACE(how.statistic);
    quartet_work w;
    make_quartet_work(v.patterns, &w);
    int steady = 0, steady_turned = 0, doubtful_turned = 0;
    std::vector<double> score(3 * B);
    for (int a = 0; a < 10; a++)
      for (int b = a + 1; b < 10; b++)
        for (int c = b + 1; c < 10; c++)
          for (int d = c + 1; d < 10; d++) {
            const int q[4] = {a, b, c, d};
            quartet_scores data;
            evaluate_quartet(&v, nullptr, t.counts.data(), nullptr, q, &how, &w, &data);
            const quartet kept = resolve_quartet(q, data.score, data.se, &how);
            double sorted[3] = {data.score[0], data.score[1], data.score[2]};
            std::sort(sorted, sorted + 3);
            const bool is_steady = sorted[1] - sorted[0] >= TREE_STEADY_Z * data.se;
            steady += is_steady;
            prepare_replicates(&v, nullptr, t.counts.data(), q, &how, &w);
            replicate_quartet_scores(counts.data(), B, &how, &w, score.data());
            int turned = 0;
            for (int r = 0; r < B; r++)
              turned += resolve_quartet(q, &score[(size_t)(3 * r)], data.se, &how).t[1] != kept.t[1];
            (is_steady ? steady_turned : doubtful_turned) += turned;
          }
    EXPECT_GT(steady, 10);
    EXPECT_EQ(0, steady_turned);
    EXPECT_GT(doubtful_turned, 0);
  }

  tree_settings s = {{4, 0, WEIGHT_POWER, STATISTIC_SVD}, 1500, 7, 4, 1, 2, nullptr, nullptr, 0, 0, 0, 0};
  tree_result r;
  char message[256];
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s, &r, message, sizeof message));
  EXPECT_GT(r.quartets_steady, 0);
  EXPECT_LT(r.quartets_steady, r.quartets_used);
  free_tree_result(&r);
  s.every_replicate = 1;
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s, &r, message, sizeof message));
  EXPECT_EQ(0, r.quartets_steady);
  free_tree_result(&r);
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
