// The exact bytes of the library's diagnostics, and labelled allocation.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "child_capture.h"
#include "svdutil.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(Diagnostics, ErrorWritesBellPrefixMessageNewline) {
  CaptureStderr();
  svd_error("svdLAS2: failed to allocate LanStore[%d]", 5);
  EXPECT_EQ("\aERROR: svdLAS2: failed to allocate LanStore[5]\n", GetCapturedStderr());
}

TEST(Diagnostics, MessageWithOwnNewlineIsFollowedByEmptyLine) {
  CaptureStderr();
  // The newline in the format stays in the output and svd_error still appends its own, so the text
  // ends in two.
  svd_error("svdLAS2 parameter error: %s\n", "dimensions");
  EXPECT_EQ("\aERROR: svdLAS2 parameter error: dimensions\n\n", GetCapturedStderr());
}

TEST(Diagnostics, BeepAndDebug) {
  CaptureStderr();
  svd_beep();
  // svd_debug adds no bell, prefix or newline: the bell in the expected text comes from svd_beep
  // alone.
  svd_debug("%ld of %s", 3L, "these");
  EXPECT_EQ("\a3 of these", GetCapturedStderr());
}

TEST(Diagnostics, FatalErrorWritesSecondBellAndExitsWithOne) {
  // svd_fatalError ends its process with status 1, so it runs under run_captured and the test can
  // go on to check what was written.
  const Captured fatal =
      run_captured([] { svd_fatalError("svdLAS2: failed to allocate LanStore[%d]", 5); });
  // Unlike svd_error, the closing newline is preceded by a second bell.
  EXPECT_EQ("\aERROR: svdLAS2: failed to allocate LanStore[5]\a\n", fatal.err);
  EXPECT_EQ(1, fatal.status);
}

/* A caller that cannot let the library end its process installs a handler:
 * the library's line is written as ever, then the handler leaves with the
 * message; the handler belongs to the thread that installed it. */
TEST(Diagnostics, FatalErrorGoesToTheThreadsHandler) {
  const Captured handled = run_captured([] {
    // Installing a handler returns the previous one, which is put back below once the checks are
    // done.
    const svd_fatal_handler before =
        svd_set_fatal_handler([](const char *message) { throw std::runtime_error(message); });
    try {
      svd_fatalError("svdLAS2: failed to allocate LanStore[%d]", 7);
    } catch (const std::runtime_error &e) {
      // The handler gets the bare formatted message, without bells, prefix or newline, so printf
      // adds the line end here.
      printf("caught: %s\n", e.what());
    }
    // Setting a handler returns the calling thread's old one. "none" therefore shows that the new
    // thread did not inherit the handler still installed in the first thread.
    std::thread other([] { printf("other thread: %s\n", svd_set_fatal_handler(nullptr) ? "set" : "none"); });
    other.join();
    svd_set_fatal_handler(before);
  });
  // Status 0 shows that the throw left svd_fatalError before it could exit with 1.
  EXPECT_EQ(0, handled.status);
  EXPECT_EQ("caught: svdLAS2: failed to allocate LanStore[7]\nother thread: none\n", handled.out);
  EXPECT_EQ("\aERROR: svdLAS2: failed to allocate LanStore[7]\a\n", handled.err);
}

TEST(Allocation, ZeroFilledAndEmptyRequests) {
  double *d = svd_doubleArray(5, 1, "test: d");
  ASSERT_NE(nullptr, d);
  for (int i = 0; i < 5; i++) EXPECT_EQ(0.0, d[i]);
  free(d);
  long *l = svd_longArray(4, 1, "test: l");
  ASSERT_NE(nullptr, l);
  for (int i = 0; i < 4; i++) EXPECT_EQ(0, l[i]);
  free(l);

  // Nothing requested, but still a pointer that can be freed.
  CaptureStderr();
  d = svd_doubleArray(0, 0, "test: empty");
  l = svd_longArray(0, 1, "test: empty");
  EXPECT_EQ("", GetCapturedStderr());
  EXPECT_NE(nullptr, d);
  EXPECT_NE(nullptr, l);
  free(d);
  free(l);
}

TEST(Allocation, FailureReportsLabelAndReturnsNull) {
  const struct {
    // LONG_MAX elements of several bytes each exceed any address space, which must read as ENOMEM;
    // a negative count is a bad argument, EINVAL.
    long size;
    int err;
  } cases[] = {{LONG_MAX, ENOMEM}, {-1, EINVAL}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    // The line has the form of perror: label, colon, system text, newline. Taking the text from
    // strerror keeps the test independent of the platform's wording.
    const std::string want = std::string("ritvec: xv2: ") + strerror(c.err) + "\n";
    CaptureStderr();
    EXPECT_EQ(nullptr, svd_doubleArray(c.size, 0, "ritvec: xv2"));
    EXPECT_EQ(want, GetCapturedStderr());
    CaptureStderr();
    EXPECT_EQ(nullptr, svd_longArray(c.size, 1, "ritvec: xv2"));
    EXPECT_EQ(want, GetCapturedStderr());
  }
}

}  // namespace
