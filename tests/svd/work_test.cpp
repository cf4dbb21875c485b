// The workspace: blocks that never overlap, freed in any order, that come
// back into its region once it has grown by what did not fit, and the
// pointers it frees that are not its own.
#include "work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "svdlib.h"

namespace {

// Sizes of large blocks (from 128 KiB on) and of small ones, mixed.
const size_t kSizes[] = {3u << 20, 200u << 10, 64,         1u << 20, 129u << 10,
                         5000,     700u << 10, 128u << 10, 2u << 20, 1};
const size_t kSmall = 128u << 10;

struct Taken {
  unsigned char *p;
  size_t bytes;
};

// Every block holds its own byte, written after all were taken: a block
// that overlapped another would hold the other's.
void fill_and_check(const std::vector<Taken> &taken) {
  for (size_t i = 0; i < taken.size(); i++) memset(taken[i].p, (int)(i + 1), taken[i].bytes);
  for (size_t i = 0; i < taken.size(); i++) {
    const std::vector<unsigned char> own(taken[i].bytes, (unsigned char)(i + 1));
    EXPECT_EQ(memcmp(taken[i].p, own.data(), own.size()), 0) << "block " << i;
  }
}

std::vector<Taken> take_all(SVDWork W, const std::vector<size_t> &order) {
  std::vector<Taken> taken;
  for (size_t i : order) {
    unsigned char *const p = (unsigned char *)svdWorkAlloc(W, kSizes[i]);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 16, 0u) << kSizes[i];
    taken.push_back({p, kSizes[i]});
  }
  return taken;
}

}  // namespace

TEST(Workspace, BlocksFreedInAnyOrderComeBackIntoTheRegion) {
  SVDWork W = svdNewWork();
  ASSERT_NE(W, nullptr);
  const size_t n = sizeof kSizes / sizeof kSizes[0];
  std::vector<size_t> order;
  for (size_t i = 0; i < n; i++) order.push_back(i);
  // Freed in three orders: first to last, last to first, every other one.
  const std::vector<std::vector<size_t>> frees = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                  {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                                  {1, 3, 5, 7, 9, 0, 2, 4, 6, 8}};
  for (size_t round = 0; round < frees.size(); round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Taken> taken = take_all(W, order);
    fill_and_check(taken);
    for (const Taken &t : taken)
      // The first round finds no region; later ones find every large block
      // in it, and never a small one.
      EXPECT_EQ(svd_work_holds(W, t.p), round > 0 && t.bytes >= kSmall) << t.bytes;
    for (size_t i : frees[round]) svdWorkFree(W, taken[i].p);
    std::rotate(order.begin(), order.begin() + 3, order.end());
  }
  // Everything freed leaves the region whole: one block of all of it.
  void *const whole = svdWorkAlloc(W, svd_work_region(W));
  EXPECT_TRUE(svd_work_holds(W, whole));
  svdWorkFree(W, whole);
  svdFreeWork(W);
}

TEST(Workspace, FreesWhatIsNotItsOwnAndRefusesTheImpossible) {
  SVDWork W = svdNewWork();
  ASSERT_NE(W, nullptr);
  svdWorkFree(W, malloc(100));
  svdWorkFree(W, malloc(1u << 20));
  svdWorkFree(W, nullptr);
  EXPECT_EQ(svdWorkAlloc(W, SIZE_MAX), nullptr);
  svdFreeWork(W);
  svdFreeWork(nullptr);
}
