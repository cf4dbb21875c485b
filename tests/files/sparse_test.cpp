// The sparse matrix formats byte for byte, and the sparse entry points.
#include <math.h>

#include <string>

#include <gtest/gtest.h>

#include "child_capture.h"
#include "scratch.h"
#include "svdlib.h"
#include "svdutil.h"

namespace {

// Both helpers pad with spaces to a fixed width; s must not be longer than width, because the
// subtraction is unsigned.
std::string left(const std::string &s, size_t width) { return s + std::string(width - s.size(), ' '); }
std::string right(const std::string &s, size_t width) { return std::string(width - s.size(), ' ') + s; }

// What a write of S in the given format puts into a plain file.
std::string written(SMat S, int format) {
  // The directory goes away on return, after the bytes have been read into the result.
  ScratchDir scratch;
  const std::string file = scratch.path("m");
  svdWriteSparseMatrix(S, file.c_str(), format);
  return readBytes(file);
}

SMat loaded_sparse(const std::string &bytes, int format) {
  ScratchDir scratch;
  const std::string file = scratch.path("m");
  writeBytes(file, bytes);
  // The matrix is loaded before scratch is destroyed, so it outlives its file; the caller frees
  // it.
  return svdLoadSparseMatrix(file.c_str(), format);
}

TEST(SparseText, ExampleIsSixLinesAndReadsBack) {
  SMat S = exampleSMat();
  const std::string text = written(S, SVD_FORMAT_SPARSE_TEXT);
  // The first line holds rows, columns and values. Each column follows as its entry count and then
  // one "row value" line per entry: column 0 has 2 entries, column 1 has 1.
  EXPECT_EQ(text, "3 2 3\n2\n0 1.5\n2 -2\n1\n1 4\n");
  SMat back = loaded_sparse(text, SVD_FORMAT_SPARSE_TEXT);
  expectSameSMat(S, back);
  svdFreeSMat(back);
  svdFreeSMat(S);
}

TEST(SparseText, ValuesHaveSixSignificantDigitsAndAnySpacingIsRead) {
  SMat S = makeSMat(1, 1, {0, 1}, {0}, {1.0 / 3});
  EXPECT_EQ(written(S, SVD_FORMAT_SPARSE_TEXT), "1 1 1\n1\n0 0.333333\n");
  svdFreeSMat(S);
  // The same numbers as the example in the same order, with line ends in other places, a tab, an
  // empty line and -2 written with an exponent.
  SMat spaced = loaded_sparse("  3\t2 3 2 0\n\n1.5 2 -2e0 1 1 4", SVD_FORMAT_SPARSE_TEXT);
  SMat expected = exampleSMat();
  expectSameSMat(expected, spaced);
  svdFreeSMat(expected);
  svdFreeSMat(spaced);
}

TEST(SparseTextHB, ExampleHeaderAndBlocks) {
  SMat S = exampleSMat();
  const std::string expected = left("QUILLEX v. 1.34", 72) + left("<key>", 8) + "\n" +
                               right("3", 14) + right("1", 14) + right("1", 14) + right("1", 14) +
                               right("0", 14) + "\n" + left("rra", 14) + right("3", 14) +
                               right("2", 14) + right("3", 14) + right("0", 14) + "\n" +
                               right("(8i)", 16) + right("(8i)", 16) + right("(8e)", 16) +
                               right("(8e)", 16) + "\n" + "1 3 4 \n" + "1 3 2 \n" + "1.5 -2 4 \n";
  EXPECT_EQ(written(S, SVD_FORMAT_SPARSE_TEXT_HB), expected);
  svdFreeSMat(S);
}

// The blocks after the four header lines, and the line counts of line 2.
struct HBBlockCase {
  const char *what;
  long rows, cols;
  std::vector<long> pointr, rowind;
  std::vector<double> value;
  const char *counts;  // total, pointer, index, value lines
  const char *blocks;
};

// gtest calls this to show the parameter by its description instead of as raw bytes.
void PrintTo(const HBBlockCase &c, std::ostream *os) { *os << c.what; }

class SparseTextHBBlocks : public testing::TestWithParam<HBBlockCase> {};

TEST_P(SparseTextHBBlocks, LaidOutEightToALineAndReadBack) {
  const HBBlockCase &c = GetParam();
  SMat S = makeSMat(c.rows, c.cols, c.pointr, c.rowind, c.value);
  const std::string text = written(S, SVD_FORMAT_SPARSE_TEXT_HB);
  size_t start = 0;
  // Four line ends passed, start is the first character of the pointer block.
  for (int line = 0; line < 4; line++) start = text.find('\n', start) + 1;
  EXPECT_EQ(text.substr(81, 56), c.counts) << c.what;
  EXPECT_EQ(text.substr(start), c.blocks) << c.what;
  SMat back = loaded_sparse(text, SVD_FORMAT_SPARSE_TEXT_HB);
  expectSameSMat(S, back);
  svdFreeSMat(back);
  svdFreeSMat(S);
}

// A number that fills a line of eight is followed by a line end instead of a space, and each block
// then adds its own. So 8 pointers (7 columns) leave an empty line that the counts do not include,
// 9 pointers count as 2 lines, and a block without numbers counts as 0 lines but still writes one
// line end.
INSTANTIATE_TEST_SUITE_P(
    Layout, SparseTextHBBlocks,
    testing::Values(
        HBBlockCase{"7 columns: a full pointer line, then an empty line", 1, 7,
                    {0, 1, 1, 1, 1, 1, 1, 1}, {0}, {2},
                    "             3             1             1             1",
                    "1 2 2 2 2 2 2 2\n\n1 \n2 \n"},
        HBBlockCase{"8 columns: a ninth pointer on a line of its own", 2, 8,
                    {0, 0, 0, 0, 0, 0, 0, 0, 1}, {1}, {-0.5},
                    "             4             2             1             1",
                    "1 1 1 1 1 1 1 1\n2 \n2 \n-0.5 \n"},
        HBBlockCase{"no values: empty blocks are single empty lines", 2, 1, {0, 0}, {}, {},
                    "             1             1             0             0", "1 1 \n\n\n"},
        HBBlockCase{"8 values: full index and value lines", 8, 1, {0, 8},
                    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7, 8},
                    "             3             1             1             1",
                    "1 9 \n1 2 3 4 5 6 7 8\n\n1 2 3 4 5 6 7 8\n\n"}),
    [](const testing::TestParamInfo<HBBlockCase> &info) { return caseName(info.index, info.param.what); });

TEST(SparseTextHB, NumbersAreReadFreeFormAndTheLastPointerIsVals) {
  // Line 3 read as type word and four numbers; the blocks broken anyhow;
  // the last pointer (99) is replaced by vals.
  SMat S = loaded_sparse("title\ncounts\nanything 3 2 3 0\nformats\n 1\n3 99 1 3\n2 1.5 -2\n4\n",
                         SVD_FORMAT_SPARSE_TEXT_HB);
  // Pointers 1 3 99 load as 0 2 3, rows 1 3 2 as 0 2 1, and the values 1.5 -2 4 run on across a
  // line end.
  SMat expected = exampleSMat();
  expectSameSMat(expected, S);
  svdFreeSMat(expected);
  svdFreeSMat(S);
}

TEST(SparseTextHB, LongHeaderLinesAreSkippedWhole) {
  const std::string longLine(300, 'x');
  SMat S =
      loaded_sparse(longLine + "\n" + longLine + "\nrra 1 1 1 0\n" + longLine + "\n1 2\n1\n5\n",
                    SVD_FORMAT_SPARSE_TEXT_HB);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->value[0], 5);
  svdFreeSMat(S);
}

TEST(SparseBinary, ExampleIs44BytesAndReadsBack) {
  SMat S = exampleSMat();
  const std::string bytes = written(S, SVD_FORMAT_SPARSE_BINARY);
  // Eleven 4-byte words: 3 for the sizes, 2 column counts, and a row and a float for each of 3
  // values.
  EXPECT_EQ(bytes.size(), 44u);
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\0\0\0\3\0\0\0\2\0\0\0\3\0\0\0\2", 16));
  EXPECT_EQ(bytes, binInts({3, 2, 3, 2, 0}) + binFloats({1.5f}) + binInts({2}) + binFloats({-2}) +
                       binInts({1, 1}) + binFloats({4}));
  SMat back = loaded_sparse(bytes, SVD_FORMAT_SPARSE_BINARY);
  expectSameSMat(S, back);
  svdFreeSMat(back);
  svdFreeSMat(S);
}

TEST(SparseBinary, ValuesKeepOnlySinglePrecision) {
  // 0.1 has no exact single-precision form, unlike the example's 1.5, -2 and 4, which come back
  // unchanged.
  SMat S = makeSMat(1, 1, {0, 1}, {0}, {0.1});
  SMat back = loaded_sparse(written(S, SVD_FORMAT_SPARSE_BINARY), SVD_FORMAT_SPARSE_BINARY);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value[0], (double)0.1f);
  EXPECT_NE(back->value[0], 0.1);
  svdFreeSMat(back);
  svdFreeSMat(S);
}

TEST(SparseEntry, DenseTextLoadsAsItsNonzeroEntries) {
  SMat S = loaded_sparse("2 3\n1 0 2.5\n0 -1 3\n", SVD_FORMAT_DENSE_TEXT);
  // The text goes row by row, the sparse form column by column: columns 0 and 1 keep one entry
  // each and column 2 keeps 2.5 and 3, so pointr is 0 1 2 4.
  SMat expected = makeSMat(2, 3, {0, 1, 2, 4}, {0, 1, 0, 1}, {1, -1, 2.5, 3});
  expectSameSMat(expected, S);
  svdFreeSMat(expected);
  svdFreeSMat(S);
}

TEST(SparseEntry, DenseFormatsWriteTheDenseForm) {
  SMat S = exampleSMat();
  EXPECT_EQ(written(S, SVD_FORMAT_DENSE_TEXT), "3 2\n1.5 0\n0 4\n-2 0\n");
  // Rows and columns, then every entry row by row, zeros included.
  EXPECT_EQ(written(S, SVD_FORMAT_DENSE_BINARY),
            binInts({3, 2}) + binFloats({1.5f, 0, 0, 4, -2, 0}));
  svdFreeSMat(S);
}

// A matrix without rows has no dense form: the writer says so before it
// converts anything, and no file is made.
TEST(SparseEntry, FailedConversionWritesNothing) {
  SMat S = makeSMat(0, 2, {0, 0, 0}, {}, {});
  for (const int format : {SVD_FORMAT_DENSE_TEXT, SVD_FORMAT_DENSE_BINARY}) {
    // A new directory for each format, so a file made by one could not be mistaken for the
    // other's.
    ScratchDir scratch;
    const std::string file = scratch.path("m");
    const std::string err =
        captureOutput(2, [&] { svdWriteSparseMatrix(S, file.c_str(), format); });
    EXPECT_EQ(
        errorLine("svdWriteSparseMatrix: " + file + ": the format cannot hold a 0 x 2 matrix"), err);
    EXPECT_FALSE(exists(file)) << format;
  }
  svdFreeSMat(S);
}

TEST(SparseEntry, UnknownFormatIsReportedAndGivesNothing) {
  ScratchDir scratch;
  const std::string file = scratch.path("m");
  writeBytes(file, "3 2 3\n2\n0 1.5\n2 -2\n1\n1 4\n");
  SMat S = exampleSMat();
  // Starts as a non-null pointer, so that the null checked below can only come from the load.
  SMat back = S;
  EXPECT_EQ(captureOutput(2, [&] { back = svdLoadSparseMatrix(file.c_str(), 7); }),
            errorLine("svdLoadSparseMatrix: unknown format 7"));
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(captureOutput(2, [&] { svdWriteSparseMatrix(S, file.c_str(), -1); }),
            errorLine("svdWriteSparseMatrix: unknown format -1"));
  // readBytes gives an empty string for a missing file too, so existence is checked apart. The
  // valid content from above is gone although the write was refused: the file is emptied even for
  // an unknown format.
  EXPECT_TRUE(exists(file));
  EXPECT_EQ(readBytes(file), "");
  svdFreeSMat(S);
}

TEST(SparseEntry, UnwritableNameIsReportedWithAnEmptyLine) {
  ScratchDir scratch;
  SMat S = exampleSMat();
  // One plain and one compressed name, which must fail with the same message. That message ends in
  // a line end of its own and errorLine adds another, hence the empty line.
  for (const char *name : {"no/such/dir/m", "no/such/dir/m.gz"}) {
    const std::string file = scratch.path(name);
    EXPECT_EQ(captureOutput(2, [&] { svdWriteSparseMatrix(S, file.c_str(), 1); }),
              errorLine("svdWriteSparseMatrix: failed to write file " + file + "\n"));
  }
  svdFreeSMat(S);
}

TEST(SparseEntry, DamagedCompressedFileReadsAsDataEndingEarly) {
  ScratchDir scratch;
  const std::string file = scratch.path("m.gz");
  writeBytes(file, "not gzip data");
  SMat example = exampleSMat();
  SMat S = example;
  // The complaint of gzip is discarded; only the reader's own message remains.
  EXPECT_EQ(captureOutput(2, [&] { S = svdLoadSparseMatrix(file.c_str(), SVD_FORMAT_SPARSE_TEXT); }),
            errorLine("svdLoadSparseTextFile: bad file format"));
  EXPECT_EQ(S, nullptr);
  svdFreeSMat(example);
}

TEST(SparseEntry, MissingFileEndsTheProgramWhateverTheFormat) {
  ScratchDir scratch;
  const std::string name = scratch.path("missing");
  for (const int format : {1, 7}) {
    // The load ends the process, so it runs under run_captured, which hands back the exit status
    // and the error text. Format 7 is unknown, yet the missing file is what gets reported.
    const Captured fatal = run_captured([&] { svdLoadSparseMatrix(name.c_str(), format); });
    EXPECT_EQ(fatal.status, 1);
    // Spelled out because this message has a second bell before its line end, which errorLine does
    // not add.
    EXPECT_EQ(fatal.err, "\aERROR: couldn't read the file " + name + "\a\n");
  }
}

}  // namespace
