// Site bootstrap of pattern counts: fixed by seed and stream, the sites
// kept, patterns drawn in proportion to their counts.
#include "resample.h"

#include <gtest/gtest.h>

#include <numeric>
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

}  // namespace
