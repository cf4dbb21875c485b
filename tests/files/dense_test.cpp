// The dense matrix formats and dense array files byte for byte, and the
// dense entry points.
#include <math.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "child_capture.h"
#include "scratch.h"
#include "svdlib.h"
#include "svdutil.h"

namespace {

// Pins the exact bytes of the dense formats, the values that come back from them, and the messages
// and results when an operation is refused. written and loaded_dense carry a matrix to and from a
// string by way of a scratch file, so most checks compare against a literal. The remaining tests
// call the entry points directly, with sparse formats, unknown codes, bad names and a dash for
// standard output. Each test frees the matrices and arrays it gets.
std::string written(DMat D, int format) {
  ScratchDir scratch;
  const std::string file = scratch.path("m");
  svdWriteDenseMatrix(D, file.c_str(), format);
  return readBytes(file);
}

// Gives whatever the loader returns, which is null if it refuses the bytes; the caller frees the
// matrix.
DMat loaded_dense(const std::string &bytes, int format) {
  ScratchDir scratch;
  const std::string file = scratch.path("m");
  writeBytes(file, bytes);
  return svdLoadDenseMatrix(file.c_str(), format);
}

TEST(DenseText, ExampleIsThreeLinesAndReadsBack) {
  DMat D = exampleDMat();
  const std::string text = written(D, SVD_FORMAT_DENSE_TEXT);
  EXPECT_EQ(text, "2 3\n1 0 2.5\n0 -1 3\n");
  DMat back = loaded_dense(text, SVD_FORMAT_DENSE_TEXT);
  expectSameDMat(D, back);
  svdFreeDMat(back);
  svdFreeDMat(D);
}

TEST(DenseBinary, ExampleIs32BytesAndReadsBack) {
  DMat D = exampleDMat();
  const std::string bytes = written(D, SVD_FORMAT_DENSE_BINARY);
  // Two 4-byte dimensions and six 4-byte values: 8 + 24 = 32.
  EXPECT_EQ(bytes.size(), 32u);
  // Spells out the first bytes by hand, so the byte order is checked without relying on binInts
  // and binFloats. The last four, 3F 80 00 00, are 1.0 in single precision. The length 12 is
  // needed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 12), std::string("\0\0\0\2\0\0\0\3\x3F\x80\0\0", 12));
  EXPECT_EQ(bytes, binInts({2, 3}) + binFloats({1, 0, 2.5f, 0, -1, 3}));
  DMat back = loaded_dense(bytes, SVD_FORMAT_DENSE_BINARY);
  expectSameDMat(D, back);
  svdFreeDMat(back);
  svdFreeDMat(D);
}

TEST(DenseEntry, SparseTextLoadsWithZerosWhereNothingIsStored) {
  // The file lists entries by column, while makeDMat takes them by row: column 0 holds 1.5 in row
  // 0 and -2 in row 2, and column 1 holds 4 in row 1.
  DMat D = loaded_dense("3 2 3\n2\n0 1.5\n2 -2\n1\n1 4\n", SVD_FORMAT_SPARSE_TEXT);
  DMat expected = makeDMat(3, 2, {1.5, 0, 0, 4, -2, 0});
  expectSameDMat(expected, D);
  svdFreeDMat(expected);
  svdFreeDMat(D);
}

// The rows of a sparse file past its last entry are zeros that none of its
// numbers shows: a dense load takes 2^16 such items (zeros and row
// pointers) at most, as a dense file without columns may declare 2^16 rows,
// so that 17 bytes cannot ask for gigabytes.
TEST(DenseEntry, SparseFileShowsTheRowsOfItsDenseForm) {
  const std::string refused = ": too many empty rows for a dense matrix";
  // Each empty row costs one zero per column and one row pointer. With one column and an entry in
  // row 0 only, 32769 rows leave 32768 empty ones, or 65536 items, just within 2^16; one row more
  // makes 65538. Without columns only the row pointers count, and 146176 of them are too many.
  const struct {
    const char *what;
    std::string bytes;
    long rows;  // of the dense form, 0 where it is refused
    std::string err;
  } cases[] = {
      {"empty rows within 2^16 items", "32769 1 1\n1\n0 5\n", 32769, ""},
      {"one empty row more", "32770 1 1\n1\n0 5\n", 0,
       " declares 32770 rows, and its entries reach 1" + refused},
      {"500 million rows and no entry", "500000000 1 0\n0\n", 0,
       " declares 500000000 rows, and its entries reach 0" + refused},
      {"no columns", "146176 0 0\n", 0, " declares 146176 rows, and its entries reach 0" + refused},
  };
  for (const auto &c : cases) {
    ScratchDir scratch;
    const std::string file = scratch.path("m");
    writeBytes(file, c.bytes);
    DMat D = nullptr;
    const std::string err =
        captureOutput(2, [&] { D = svdLoadDenseMatrix(file.c_str(), SVD_FORMAT_SPARSE_TEXT); });
    // The message contains the scratch file's name, known only at run time, so the table holds
    // just the part that follows it.
    EXPECT_EQ(c.err.empty() ? "" : errorLine("svdLoadDenseMatrix: " + file + c.err), err) << c.what;
    // A null result counts as 0 rows, which matches the table's mark for a refused file.
    EXPECT_EQ(c.rows, D ? D->rows : 0) << c.what;
    if (D) {
      EXPECT_EQ(5.0, D->value[0][0]) << c.what;
    }
    svdFreeDMat(D);
  }
}

// The dense writers write nothing that the dense readers refuse: a matrix
// without columns of more than 2^16 rows is refused before a file is made,
// and one of 2^16 rows reads back.
TEST(DenseEntry, WritersAndReadersAgreeOnMatricesWithoutColumns) {
  for (const int format : {SVD_FORMAT_DENSE_TEXT, SVD_FORMAT_DENSE_BINARY}) {
    for (const long rows : {65536L, 146176L}) {
      ScratchDir scratch;
      const std::string file = scratch.path("m");
      DMat D = svdNewDMat((int)rows, 0);
      ASSERT_NE(nullptr, D);
      const std::string err =
          captureOutput(2, [&] { svdWriteDenseMatrix(D, file.c_str(), format); });
      // Freed before the checks because the refused case leaves the iteration early.
      svdFreeDMat(D);
      // 146176 rows take this branch; 65536 is the limit itself and goes on to be read back.
      if (rows > 65536) {
        EXPECT_EQ(errorLine("svdWriteDenseMatrix: " + file + ": the format cannot hold a " +
                            std::to_string(rows) + " x 0 matrix"),
                  err);
        EXPECT_FALSE(exists(file));
        continue;
      }
      EXPECT_EQ("", err);
      DMat back = svdLoadDenseMatrix(file.c_str(), format);
      ASSERT_NE(nullptr, back) << format;
      EXPECT_EQ(rows, back->rows);
      EXPECT_EQ(0, back->cols);
      svdFreeDMat(back);
    }
  }
}

TEST(DenseEntry, SparseFormatsStoreOnlyEntriesUnequalToZero) {
  // NaN compares unequal to zero and is stored, whereas -0.0 compares equal to zero and is
  // dropped. Each column therefore keeps one entry: NaN in row 0 and 5 in row 1.
  DMat D = makeDMat(2, 2, {NAN, -0.0, 0.0, 5});
  EXPECT_EQ(written(D, SVD_FORMAT_SPARSE_TEXT), "2 2 2\n1\n0 nan\n1\n1 5\n");
  EXPECT_EQ(written(D, SVD_FORMAT_SPARSE_BINARY),
            binInts({2, 2, 2, 1, 0}) + binFloats({NAN}) + binInts({1, 1}) + binFloats({5}));
  svdFreeDMat(D);
}

TEST(DenseEntry, UnknownFormatIsReportedInEachOperationsOwnName) {
  ScratchDir scratch;
  const std::string file = scratch.path("m");
  writeBytes(file, "2 3\n1 0 2.5\n0 -1 3\n");
  DMat D = exampleDMat();
  // Starts as a non-null pointer so that the null check below proves the loader's result was
  // assigned.
  DMat back = D;
  // A load with an unknown code is reported under the sparse loader's name, although the dense
  // entry point was called.
  EXPECT_EQ(captureOutput(2, [&] { back = svdLoadDenseMatrix(file.c_str(), 5); }),
            errorLine("svdLoadSparseMatrix: unknown format 5"));
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(captureOutput(2, [&] { svdWriteDenseMatrix(D, file.c_str(), 9); }),
            errorLine("svdWriteDenseMatrix: unknown format 9"));
  // The text written above is gone: a write with an unknown format still leaves an empty file
  // under the name.
  EXPECT_EQ(readBytes(file), "");
  svdFreeDMat(D);
}

TEST(DenseEntry, UnwritableNamesAreReported) {
  ScratchDir scratch;
  const std::string file = scratch.path("no/such/dir/m");
  DMat D = exampleDMat();
  const double a[] = {1};
  EXPECT_EQ(captureOutput(2, [&] { svdWriteDenseMatrix(D, file.c_str(), 3); }),
            errorLine("svdWriteDenseMatrix: failed to write file " + file + "\n"));
  EXPECT_EQ(captureOutput(2, [&] { svdWriteDenseArray(a, 1, file.c_str(), 0); }),
            errorLine("svdWriteDenseArray: failed to write " + file));
  svdFreeDMat(D);
}

TEST(DenseEntry, MissingMatrixEndsTheProgramButMissingArrayDoesNot) {
  ScratchDir scratch;
  const std::string name = scratch.path("missing");
  // This load ends its process with status 1, so it runs under run_captured, which lets the test
  // go on and look at the status.
  const Captured fatal = run_captured([&] { svdLoadDenseMatrix(name.c_str(), 3); });
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.err, "\aERROR: couldn't read the file " + name + "\a\n");

  // The odd starting values show what a failed open touches: the count stays -5, while the result
  // changes from the sentinel's address to null.
  int n = -5;
  double sentinel = 0;
  double *a = &sentinel;
  EXPECT_EQ(captureOutput(2, [&] { a = svdLoadDenseArray(name.c_str(), &n, 0); }),
            errorLine("svdLoadDenseArray: failed to read " + name));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(n, -5);
}

TEST(DenseArray, TextAndBinaryLayouts) {
  ScratchDir scratch;
  // Both numbers are exact in single precision, so the binary file returns them unchanged and
  // plain equality is enough.
  const double a[] = {1.5, 2};
  const std::string text = scratch.path("text");
  const std::string binary = scratch.path("binary");
  svdWriteDenseArray(a, 2, text.c_str(), 0);
  svdWriteDenseArray(a, 2, binary.c_str(), 1);
  EXPECT_EQ(readBytes(text), "2\n1.5\n2\n");
  EXPECT_EQ(readBytes(binary), binInts({2}) + binFloats({1.5f, 2}));
  for (const auto &[file, flag] : {std::pair{text, (char)0}, std::pair{binary, (char)1}}) {
    int n = 0;
    double *back = svdLoadDenseArray(file.c_str(), &n, flag);
    // Fatal checks, since the lines below index the array and would read through null or past its
    // end.
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(back[0], 1.5);
    EXPECT_EQ(back[1], 2);
    free(back);
  }
}

TEST(DenseArray, EmptyArrayReadsBackWithCountZero) {
  ScratchDir scratch;
  const std::string file = scratch.path("empty");
  // With a count of 0 the array pointer may be null; the file is then just the count.
  svdWriteDenseArray(nullptr, 0, file.c_str(), 0);
  EXPECT_EQ(readBytes(file), "0\n");
  int n = -1;
  double *back = svdLoadDenseArray(file.c_str(), &n, 0);
  EXPECT_EQ(n, 0);
  // Whether an empty array comes back as null or as an allocation is left open; free takes both.
  free(back);
}

TEST(DenseEntry, WritesToDashFollowOneAnotherOnStandardOutput) {
  DMat D = exampleDMat();
  const double a[] = {0.25};
  // Three writes share one capture. If any of the first two closed standard output, or left its
  // text behind in a buffer out of turn, the later text would be missing or misplaced.
  const std::string out = captureOutput(1, [&] {
    svdWriteDenseArray(a, 1, "-", 0);
    svdWriteDenseMatrix(D, "-", SVD_FORMAT_DENSE_TEXT);
    svdWriteDenseArray(a, 1, "-", 0);
  });
  EXPECT_EQ(out, "1\n0.25\n2 3\n1 0 2.5\n0 -1 3\n1\n0.25\n");
  svdFreeDMat(D);
}

}  // namespace
