// Site and block bootstraps of pattern counts: fixed by seed and stream,
// the sites kept, patterns drawn in proportion to their counts, and
// consecutive sites kept together in blocks.
#include "resample.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<int> draw(const std::vector<int> &counts, uint64_t seed, uint64_t stream) {
  std::vector<int> out(counts.size(), -1);
  EXPECT_EQ(1, resample_site_counts(counts.data(), (int)counts.size(), seed, stream, out.data()));
  return out;
}

TEST(Resample, FixedBySeedAndStream) {
  const std::vector<int> counts = {5, 0, 3, 12, 1, 7};
  const std::vector<int> a = draw(counts, 42, 1);
  EXPECT_EQ(a, draw(counts, 42, 1));
  EXPECT_NE(a, draw(counts, 42, 2));
  EXPECT_NE(a, draw(counts, 43, 1));
  EXPECT_NE(resample_stream_seed(1, 2), resample_stream_seed(2, 1));
}

TEST(Resample, KeepsTheSitesAndDrawsOnlyPatternsThatOccur) {
  const std::vector<int> counts = {5, 0, 3, 12, 1, 0, 7};
  for (uint64_t stream = 0; stream < 20; stream++) {
    const std::vector<int> out = draw(counts, 7, stream);
    EXPECT_EQ(28, std::accumulate(out.begin(), out.end(), 0));
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(0, out[5]);
  }
  EXPECT_EQ(std::vector<int>{}, draw({}, 7, 0));
}

TEST(Resample, PatternsDrawnInProportionToTheirCounts) {
  // 1,000 replicates of 100 sites, 90 of them one pattern: its mean share
  // is 0.9 within a few standard errors (0.03 / sqrt(1000)).
  const std::vector<int> counts = {90, 10};
  double sum = 0.0;
  for (uint64_t r = 0; r < 1000; r++) sum += draw(counts, 3, r)[0];
  EXPECT_NEAR(0.9, sum / 100000.0, 0.004);
}

TEST(Resample, DrawIndexIsUniformAndInRange) {
  std::mt19937_64 gen(11);
  std::vector<int> seen(3, 0);
  for (int i = 0; i < 30000; i++) {
    const uint64_t k = draw_index(&gen, 3);
    ASSERT_LT(k, 3u);
    seen[k]++;
  }
  for (int n : seen) EXPECT_NEAR(10000, n, 400);
  EXPECT_EQ(0u, draw_index(&gen, 1));
}

std::vector<int> draw_blocks(const std::vector<int> &site_pattern, long block, int patterns,
                             uint64_t seed, uint64_t stream) {
  std::vector<int> out(patterns, -1);
  resample_block_counts(site_pattern.data(), (long)site_pattern.size(), block, patterns, seed,
                        stream, out.data());
  return out;
}

/* Site s of the stretch is pattern s: the counts say which sites came. */
std::vector<int> each_site_its_own(int sites) {
  std::vector<int> p(sites);
  for (int s = 0; s < sites; s++) p[s] = s;
  return p;
}

TEST(ResampleBlocks, FixedBySeedAndStreamAndKeepTheSites) {
  const std::vector<int> sites = {0, 2, 2, 1, 0, 3, 3, 3, 1, 0, 2};
  for (const long block : {1L, 3L, 4L, 11L, 50L}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const std::vector<int> a = draw_blocks(sites, block, 4, 9, 5);
    EXPECT_EQ(a, draw_blocks(sites, block, 4, 9, 5));
    EXPECT_EQ(11, std::accumulate(a.begin(), a.end(), 0));
  }
  EXPECT_NE(draw_blocks(sites, 3, 4, 9, 5), draw_blocks(sites, 3, 4, 9, 6));
  EXPECT_NE(draw_blocks(sites, 3, 4, 9, 5), draw_blocks(sites, 3, 4, 10, 5));
}

TEST(ResampleBlocks, NeighboursComeTogether) {
  // 20 blocks of 5 of 100 distinct sites: every run of drawn sites
  // (around the circle) is at least a block long; one site at a time
  // leaves most runs shorter.
  const std::vector<int> sites = each_site_its_own(100);
  for (uint64_t stream = 0; stream < 20; stream++) {
    const std::vector<int> out = draw_blocks(sites, 5, 100, 1, stream);
    int first_gap = 0;
    while (first_gap < 100 && out[first_gap] > 0) first_gap++;
    ASSERT_LT(first_gap, 100) << "every site drawn";
    int run = 0;
    for (int k = 1; k <= 100; k++) {
      const int s = (first_gap + k) % 100;
      if (out[s] > 0) {
        run++;
        continue;
      }
      if (run > 0) {
        EXPECT_GE(run, 5) << "stream " << stream << ", run ending at site " << s;
      }
      run = 0;
    }
  }
}

TEST(ResampleBlocks, ABlockOfTheWholeStretchRedrawsIt) {
  const std::vector<int> sites = {0, 1, 1, 2, 1, 0};
  for (uint64_t stream = 0; stream < 5; stream++)
    EXPECT_EQ((std::vector<int>{2, 3, 1}), draw_blocks(sites, 6, 3, 4, stream));
}

TEST(ResampleBlocks, EverySiteEquallyLikely) {
  // 90 sites of pattern 0 then 10 of pattern 1, blocks of 10 that wrap
  // around the end: pattern 0's mean share is 0.9.
  std::vector<int> sites(100, 0);
  for (int s = 90; s < 100; s++) sites[s] = 1;
  double sum = 0.0;
  for (uint64_t r = 0; r < 2000; r++) sum += draw_blocks(sites, 10, 2, 3, r)[0];
  EXPECT_NEAR(0.9, sum / 200000.0, 0.006);
}

}  // namespace

namespace {

std::vector<int> draw_loci(const std::vector<int> &site_pattern, const std::vector<int> &site_locus,
                           int loci, int patterns, uint64_t seed, uint64_t stream) {
  std::vector<int> out(patterns, -1);
  EXPECT_EQ(1, resample_locus_counts(site_pattern.data(), site_locus.data(),
                                     (long)site_pattern.size(), loci, patterns, seed, stream,
                                     out.data()));
  return out;
}

TEST(ResampleLoci, EachLocusDrawnWholeAsOftenAsItCame) {
  // Each locus has patterns of its own and a size of its own (locus 1 is
  // not contiguous): the counts of a replicate are whole loci, as many
  // loci as there are, and the same for a seed and stream.
  const std::vector<int> site_locus = {0, 0, 0, 1, 2, 2, 1, 3, 3, 3, 3};
  const std::vector<int> site_pattern = {0, 0, 1, 2, 3, 4, 5, 6, 6, 7, 6};
  // Per locus: its patterns with their counts.
  const std::vector<std::vector<std::pair<int, int>>> locus = {
      {{0, 2}, {1, 1}}, {{2, 1}, {5, 1}}, {{3, 1}, {4, 1}}, {{6, 3}, {7, 1}}};
  std::set<std::vector<int>> distinct;
  for (uint64_t stream = 1; stream <= 40; stream++) {
    const std::vector<int> c = draw_loci(site_pattern, site_locus, 4, 8, 3, stream);
    EXPECT_EQ(c, draw_loci(site_pattern, site_locus, 4, 8, 3, stream));
    int drawn = 0;
    for (const auto &l : locus) {
      const int times = c[(size_t)l[0].first] / l[0].second;
      for (const auto &pc : l) EXPECT_EQ(times * pc.second, c[(size_t)pc.first]);
      drawn += times;
    }
    EXPECT_EQ(4, drawn);
    distinct.insert(c);
  }
  EXPECT_GT(distinct.size(), 10u);
}

}  // namespace
