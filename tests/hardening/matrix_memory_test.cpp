// Matrix and array files whose headers declare far more than they hold: each
// load fails with its reader's message inside an address-space limit of
// twice the file's size plus a few MB above what the process already uses,
// read from a regular file and through a pipe.  A file that holds what it
// declares loads the same through a pipe, where the storage grows as read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "address_space.h"
#include "child_capture.h"
#include "svdlib.h"

namespace {

enum { ARRAY_TEXT = 10, ARRAY_BINARY = 11 };

std::string words(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    for (int shift = 24; shift >= 0; shift -= 8) s += (char)((unsigned)v >> shift & 0xFF);
  return s;
}

// True when the file loads as a result that is not null.
bool loads(const std::string &name, int format) {
  if (format == ARRAY_TEXT || format == ARRAY_BINARY) {
    int n = 0;
    double *a = svdLoadDenseArray(name.c_str(), &n, format == ARRAY_BINARY);
    free(a);
    return a != nullptr;
  }
  if (format >= SVD_FORMAT_DENSE_TEXT) {
    DMat D = svdLoadDenseMatrix(name.c_str(), format);
    svdFreeDMat(D);
    return D != nullptr;
  }
  SMat S = svdLoadSparseMatrix(name.c_str(), format);
  svdFreeSMat(S);
  return S != nullptr;
}

// The address space the process holds now, in bytes.
long address_space_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  return 0;
}

struct HugeHeader {
  const char *what;
  int format;
  std::string bytes;
  std::string message;
};

void PrintTo(const HugeHeader &c, std::ostream *os) { *os << c.what; }

const std::string HB_LINES = "title\ncounts\n%s\n      (8i)      (8i)      (8e)      (8e)\n";

std::string hb(const std::string &line3, const std::string &blocks) {
  std::string text = HB_LINES;
  text.replace(text.find("%s"), 2, line3);
  return text + blocks;
}

const HugeHeader kHugeHeaders[] = {
    {"sparse text, many columns", SVD_FORMAT_SPARSE_TEXT, "3 2000000000 0\n0\n",
     "svdLoadSparseTextFile: bad file format"},
    {"sparse text, many values", SVD_FORMAT_SPARSE_TEXT, "2000000000 2 2000000000\n1\n0 1\n",
     "svdLoadSparseTextFile: bad file format"},
    {"sparse binary, many columns and values", SVD_FORMAT_SPARSE_BINARY,
     words({2000000000, 2000000000, 2000000000, 1, 0}), "svdLoadSparseBinaryFile: bad file format"},
    {"Harwell-Boeing, many columns", SVD_FORMAT_SPARSE_TEXT_HB,
     hb("rra 3 2000000000 0 0", "1 1 1\n"), "svdLoadSparseTextHBFile: error reading pointr 3"},
    {"Harwell-Boeing, many values", SVD_FORMAT_SPARSE_TEXT_HB,
     hb("rra 2000000000 1 2000000000 0", "1 2000000001\n1 2\n"),
     "svdLoadSparseTextHBFile: error reading rowind 2"},
    {"dense text, many rows of no columns", SVD_FORMAT_DENSE_TEXT, "500000000 0\n",
     "svdLoadDenseTextFile: bad file format"},
    {"dense text, a large block", SVD_FORMAT_DENSE_TEXT, "40000 40000\n1 2\n",
     "svdLoadDenseTextFile: bad file format"},
    {"dense binary, a large block", SVD_FORMAT_DENSE_BINARY, words({40000, 40000, 0}),
     "svdLoadDenseBinaryFile: bad file format"},
    {"dense binary, many rows of no columns", SVD_FORMAT_DENSE_BINARY, words({2000000000, 0}),
     "svdLoadDenseBinaryFile: bad file format"},
    {"text array", ARRAY_TEXT, "2000000000\n1\n2\n", "svdLoadDenseArray: bad file format"},
    {"binary array", ARRAY_BINARY, words({2000000000, 0}), "svdLoadDenseArray: bad file format"},
};

class HugeHeaderFile : public testing::TestWithParam<HugeHeader> {};

// The sanitizers' builds run the loads without a limit (address_space.h).

TEST_P(HugeHeaderFile, FailsWithinTwiceItsSizePlusAFewMB) {
  const HugeHeader &c = GetParam();
  char dir[] = "/tmp/flatrank-hardening-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string file = std::string(dir) + "/huge";
  std::ofstream(file, std::ios::binary) << c.bytes;
  for (const std::string &name : {file, "|cat " + file}) {
    SCOPED_TRACE(name);
    const Captured r = run_captured([&] {
      const long limit = address_space_now() + 2 * (long)c.bytes.size() + (8L << 20);
      const rlimit as = {(rlim_t)limit, (rlim_t)limit};
      if (kLimitAddressSpace && setrlimit(RLIMIT_AS, &as) != 0) exit(3);
      exit(loads(name, c.format) ? 2 : 1);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\aERROR: " + c.message + "\n");
  }
  unlink(file.c_str());
  rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Matrix, HugeHeaderFile, testing::ValuesIn(kHugeHeaders),
                         [](const testing::TestParamInfo<HugeHeader> &info) {
                           std::string name;
                           for (const char *p = info.param.what; *p; p++)
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

// A stream of unknown size starts with a small share of the declared room
// and grows: a file of many columns and values must come out whole.
TEST(GrowingStorage, PipedFileLoadsAsTheRegularFile) {
  std::ostringstream text;
  const int cols = 3000, perColumn = 2;
  text << 5 << " " << cols << " " << cols * perColumn << "\n";
  for (int j = 0; j < cols; j++) {
    text << perColumn << "\n";
    for (int k = 0; k < perColumn; k++) text << (j + k) % 5 << " " << j * 0.5 + k << "\n";
  }
  char dir[] = "/tmp/flatrank-hardening-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string file = std::string(dir) + "/wide";
  std::ofstream(file) << text.str();
  SMat plain = svdLoadSparseMatrix(file.c_str(), SVD_FORMAT_SPARSE_TEXT);
  SMat piped = svdLoadSparseMatrix(("|cat " + file).c_str(), SVD_FORMAT_SPARSE_TEXT);
  DMat dense = svdLoadDenseMatrix(("|cat " + file).c_str(), SVD_FORMAT_SPARSE_TEXT);
  ASSERT_TRUE(plain && piped && dense);
  EXPECT_EQ(piped->vals, plain->vals);
  EXPECT_EQ(memcmp(piped->pointr, plain->pointr, (cols + 1) * sizeof(long)), 0);
  EXPECT_EQ(memcmp(piped->rowind, plain->rowind, plain->vals * sizeof(long)), 0);
  EXPECT_EQ(memcmp(piped->value, plain->value, plain->vals * sizeof(double)), 0);
  EXPECT_EQ(dense->value[0][cols - 1], plain->value[plain->vals - 1]);
  svdFreeSMat(plain);
  svdFreeSMat(piped);
  svdFreeDMat(dense);
  unlink(file.c_str());
  rmdir(dir);
}

}  // namespace
