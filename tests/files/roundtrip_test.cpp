// Matrices and arrays written and read back in every format through every
// kind of name: plain, the four compressed suffixes, "-" and "|command".
#include <stdlib.h>

#include <functional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "fileio_internal.h"
#include "scratch.h"
#include "svdlib.h"

namespace {

// The values index kindNames and suffixes, so all three must keep the same order: Z is 4 and
// selects "Z" and ".Z". DASH and COMMAND have no suffix, and their data lies in the plain file m.
enum NameKind { PLAIN, GZ, BZ2, BZ, Z, DASH, COMMAND };
const char *const kindNames[] = {"plain", "gz", "bz2", "bz", "Z", "dash", "command"};
const char *const suffixes[] = {"", ".gz", ".bz2", ".bz", ".Z", "", ""};

// The name of each kind, for writing and for reading, with the data kept in
// one scratch file.
class Through {
 public:
  explicit Through(NameKind kind) : kind_(kind), file_(scratch_.path(std::string("m") + suffixes[kind])) {}

  // The writer sees only a name. For "-" its standard output is captured and then stored in the
  // file; for a command, cat stores it. The name may be a temporary string, so the writer must not
  // keep the pointer after it returns.
  void write(const std::function<void(const char *)> &writer) {
    if (kind_ == DASH)
      writeBytes(file_, captureOutput(1, [&] { writer("-"); }));
    else if (kind_ == COMMAND)
      writer(("|cat > '" + file_ + "'").c_str());
    else
      writer(file_.c_str());
  }

  void read(const std::function<void(const char *)> &reader) {
    if (kind_ == DASH)
      withStdin(file_, [&] { reader("-"); });
    else if (kind_ == COMMAND)
      reader(("|cat '" + file_ + "'").c_str());
    else
      reader(file_.c_str());
  }

  bool compressRan() const { return compress_.ran(); }

 private:
  NameKind kind_;
  // Must be declared before file_, whose initializer calls scratch_.path; members are initialized
  // in the order of declaration.
  ScratchDir scratch_;
  FakeCompress compress_;
  std::string file_;
};

class MatrixRoundTrip : public testing::TestWithParam<std::tuple<NameKind, int>> {};

// Runs with the dense formats too, so a sparse matrix must also survive being stored as a dense
// one; the dense test below does the reverse.
TEST_P(MatrixRoundTrip, SparseMatrixComesBack) {
  const auto [kind, format] = GetParam();
  Through through(kind);
  SMat S = exampleSMat();
  SMat back = nullptr;
  through.write([&](const char *name) { svdWriteSparseMatrix(S, name, format); });
  through.read([&](const char *name) { back = svdLoadSparseMatrix(name, format); });
  expectSameSMat(S, back);
  EXPECT_EQ(through.compressRan(), kind == Z);
  EXPECT_EQ(svd_numPipes, 0);
  // The loaded matrix is separate from S, and the test frees both.
  svdFreeSMat(back);
  svdFreeSMat(S);
}

TEST_P(MatrixRoundTrip, DenseMatrixComesBack) {
  const auto [kind, format] = GetParam();
  Through through(kind);
  DMat D = exampleDMat();
  DMat back = nullptr;
  through.write([&](const char *name) { svdWriteDenseMatrix(D, name, format); });
  through.read([&](const char *name) { back = svdLoadDenseMatrix(name, format); });
  expectSameDMat(D, back);
  EXPECT_EQ(svd_numPipes, 0);
  svdFreeDMat(back);
  svdFreeDMat(D);
}

// Seven kinds of name times five formats give 35 cases for each of the two matrix tests.
INSTANTIATE_TEST_SUITE_P(
    AllFormatsAllNames, MatrixRoundTrip,
    testing::Combine(testing::Values(PLAIN, GZ, BZ2, BZ, Z, DASH, COMMAND),
                     testing::Values(SVD_FORMAT_SPARSE_TEXT_HB, SVD_FORMAT_SPARSE_TEXT,
                                     SVD_FORMAT_SPARSE_BINARY, SVD_FORMAT_DENSE_TEXT,
                                     SVD_FORMAT_DENSE_BINARY)),
    [](const testing::TestParamInfo<std::tuple<NameKind, int>> &info) {
      return std::string(kindNames[std::get<0>(info.param)]) + "_format" +
             std::to_string(std::get<1>(info.param));
    });

class ArrayRoundTrip : public testing::TestWithParam<std::tuple<NameKind, bool>> {};

TEST_P(ArrayRoundTrip, ArrayComesBack) {
  const auto [kind, binary] = GetParam();
  Through through(kind);
  // These values are exact in single precision as well, so they can be compared with equality even
  // after 4-byte floats.
  const double a[] = {1.5, -2, 0.25};
  double *back = nullptr;
  int n = 0;
  through.write([&](const char *name) { svdWriteDenseArray(a, 3, name, binary); });
  through.read([&](const char *name) { back = svdLoadDenseArray(name, &n, binary); });
  // Both assertions stop the test before the loop could read through a null pointer or past a
  // shorter array.
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(n, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(back[i], a[i]) << i;
  EXPECT_EQ(svd_numPipes, 0);
  // The loaded array belongs to the caller and is released with free.
  free(back);
}

INSTANTIATE_TEST_SUITE_P(AllNames, ArrayRoundTrip,
                         testing::Combine(testing::Values(PLAIN, GZ, BZ2, BZ, Z, DASH, COMMAND),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<NameKind, bool>> &info) {
                           // Gives names such as gz_binary and dash_text, unique over the 14
                           // combinations.
                           return std::string(kindNames[std::get<0>(info.param)]) +
                                  (std::get<1>(info.param) ? "_binary" : "_text");
                         });

}  // namespace
