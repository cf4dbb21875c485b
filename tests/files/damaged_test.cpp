// Damaged or inconsistent files: each is rejected with its reader's message
// and a null result, and nothing is read or written past an array.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "scratch.h"
#include "svdlib.h"

namespace {

// Hands small hand-made byte strings to the loaders and checks that each load gives null and
// prints exactly the expected message. Each suite below supplies rows of bytes, format code and
// message; the test body writes a row's bytes to a scratch file, picks the loader from the format
// code and captures descriptor 2 around the call. The two array codes lie above the matrix format
// codes, so one int can select either kind of loader.
enum { ARRAY_TEXT = 10, ARRAY_BINARY = 11 };

struct DamagedCase {
  const char *what;
  int format;  // a matrix format code, or ARRAY_TEXT / ARRAY_BINARY
  std::string bytes;
  std::string message;
};

// GoogleTest finds this through the argument's type and uses it to show a parameter, which it
// would otherwise print as raw bytes. It has to stay in the same namespace as DamagedCase to be
// found.
void PrintTo(const DamagedCase &c, std::ostream *os) { *os << c.what; }

// Loads the file with the entry point its format calls for; true if the
// result was null.
bool loadGivesNull(const std::string &file, int format) {
  // The array codes are tested first because 10 and 11 would also pass the comparison below and
  // reach the dense matrix loader.
  if (format == ARRAY_TEXT || format == ARRAY_BINARY) {
    int n = 0;
    double *a = svdLoadDenseArray(file.c_str(), &n, format == ARRAY_BINARY);
    free(a);
    return a == nullptr;
  }
  // Relies on the order of the format codes: 3 and 4 are dense here, and 0 to 2 go on to the
  // sparse loader.
  if (format >= SVD_FORMAT_DENSE_TEXT) {
    DMat D = svdLoadDenseMatrix(file.c_str(), format);
    svdFreeDMat(D);
    return D == nullptr;
  }
  SMat S = svdLoadSparseMatrix(file.c_str(), format);
  svdFreeSMat(S);
  return S == nullptr;
}

class DamagedFile : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFile, IsRejectedWithItsMessage) {
  const DamagedCase &c = GetParam();
  ScratchDir scratch;
  const std::string file = scratch.path("damaged");
  writeBytes(file, c.bytes);
  bool null = false;
  // captureOutput returns the printed text, so the load's own result leaves the lambda through
  // null, captured by reference.
  const std::string err = captureOutput(2, [&] { null = loadGivesNull(file, c.format); });
  EXPECT_TRUE(null) << c.what;
  // Full equality, so a second message from another layer fails the row as surely as a wrong one.
  EXPECT_EQ(err, errorLine(c.message)) << c.what;
}

// The messages carry the name of the reader for the format, not of the entry point that
// loadGivesNull calls.
const std::string TEXT = "svdLoadSparseTextFile: bad file format";
const std::string BINARY = "svdLoadSparseBinaryFile: bad file format";
const std::string HB = "svdLoadSparseTextHBFile: ";
const std::string HB_LINE3 = HB + "bad file format on line 3";
const std::string DENSE_TEXT = "svdLoadDenseTextFile: bad file format";
const std::string DENSE_BINARY = "svdLoadDenseBinaryFile: bad file format";
const std::string ARRAY = "svdLoadDenseArray: bad file format";

std::string damagedName(const testing::TestParamInfo<DamagedCase> &info) {
  return caseName(info.index, info.param.what);
}

std::string hbFile(const std::string &line3, const std::string &blocks) {
  return "title\ncounts\n" + line3 + "\n      (8i)      (8i)      (8e)      (8e)\n" + blocks;
}

// The text form is "rows cols vals", then for each column a count followed by that many "row
// value" pairs, rows counted from 0. With 2 values declared, counts of 2 and 1 overshoot; with 3
// declared, counts of 1 and 1 fall short. Row 3 of a 3-row matrix is already out of range.
INSTANTIATE_TEST_SUITE_P(
    SparseText, DamagedFile,
    testing::Values(
        DamagedCase{"header short", 1, "3 2", TEXT},
        DamagedCase{"negative rows", 1, "-3 2 0\n0\n0\n", TEXT},
        DamagedCase{"negative cols", 1, "3 -2 0\n", TEXT},
        DamagedCase{"negative vals", 1, "3 2 -1\n0\n0\n", TEXT},
        DamagedCase{"rows beyond 32 bits", 1, "3000000000 1 0\n0\n", TEXT},
        DamagedCase{"values but no rows", 1, "0 1 1\n1\n0 1\n", TEXT},
        DamagedCase{"counts add up to more than vals", 1, "3 2 2\n2\n0 1\n2 2\n1\n1 4\n", TEXT},
        DamagedCase{"counts add up to fewer than vals", 1, "3 2 3\n1\n0 1\n1\n1 4\n", TEXT},
        DamagedCase{"negative count", 1, "3 2 1\n-1\n0 1\n1\n1 4\n", TEXT},
        DamagedCase{"row index equal to rows", 1, "3 1 1\n1\n3 1\n", TEXT},
        DamagedCase{"negative row index", 1, "3 1 1\n1\n-1 1\n", TEXT},
        DamagedCase{"count unreadable", 1, "3 2 3\n2\n0 1.5\n2 -2\nx\n", TEXT},
        DamagedCase{"values run out", 1, "3 2 3\n2\n0 1.5\n", TEXT}),
    damagedName);

// The same layout as the text form, in 4-byte numbers. The row cut off in a pair ends after row
// index 2 of the second pair, before its value.
INSTANTIATE_TEST_SUITE_P(
    SparseBinary, DamagedFile,
    testing::Values(
        DamagedCase{"header short", 2, binInts({3, 2}), BINARY},
        DamagedCase{"negative cols", 2, binInts({3, -2, 0}), BINARY},
        DamagedCase{"count missing", 2, binInts({3, 2, 3}), BINARY},
        DamagedCase{"cut off in a pair", 2,
                    binInts({3, 2, 3, 2, 0}) + binFloats({1.5f}) + binInts({2}), BINARY},
        DamagedCase{"counts add up to more than vals", 2,
                    binInts({3, 1, 1, 2, 0}) + binFloats({1}) + binInts({1}) + binFloats({2}),
                    BINARY},
        DamagedCase{"counts add up to fewer than vals", 2,
                    binInts({3, 2, 3, 1, 0}) + binFloats({1}) + binInts({1, 1}) + binFloats({4}),
                    BINARY},
        DamagedCase{"row index beyond rows", 2, binInts({3, 1, 1, 1, 3}) + binFloats({1}),
                    BINARY}),
    damagedName);

// Positions in the messages count from 0 although the stored numbers count from 1. In "1 3 2 4"
// the pointer at position 2 falls from 3 to 2; in "1 5 4" the one at position 1 exceeds 4, the
// largest allowed for 3 values.
INSTANTIATE_TEST_SUITE_P(
    SparseTextHB, DamagedFile,
    testing::Values(
        DamagedCase{"line 3 short", 0, hbFile("rra 3 2", ""), HB_LINE3},
        DamagedCase{"elemental entries", 0, hbFile("rra 3 2 3 1", "1 3 4\n1 3 2\n1.5 -2 4\n"),
                    HB + "I don't know how to handle a file with elemental matrices (last entry "
                         "on header line 3)"},
        DamagedCase{"negative rows", 0, hbFile("rra -3 2 3 0", "1 3 4\n1 3 2\n1.5 -2 4\n"),
                    HB_LINE3},
        DamagedCase{"negative vals", 0, hbFile("rra 3 2 -3 0", "1 1 1\n"), HB_LINE3},
        DamagedCase{"values but no columns", 0, hbFile("rra 3 0 1 0", "1\n1\n5\n"), HB_LINE3},
        DamagedCase{"first pointer not 1", 0, hbFile("rra 3 2 3 0", "2 3 4\n1 3 2\n1.5 -2 4\n"),
                    HB + "error reading pointr 0"},
        DamagedCase{"pointer decreases", 0, hbFile("rra 3 3 3 0", "1 3 2 4\n1 3 2\n1.5 -2 4\n"),
                    HB + "error reading pointr 2"},
        DamagedCase{"pointer beyond vals", 0, hbFile("rra 3 2 3 0", "1 5 4\n1 3 2\n1.5 -2 4\n"),
                    HB + "error reading pointr 1"},
        DamagedCase{"pointers run out", 0, hbFile("rra 3 2 3 0", "1 3\n"),
                    HB + "error reading pointr 2"},
        DamagedCase{"row index 0", 0, hbFile("rra 3 2 3 0", "1 3 4\n0 3 2\n1.5 -2 4\n"),
                    HB + "error reading rowind 0"},
        DamagedCase{"row index beyond rows", 0, hbFile("rra 3 2 3 0", "1 3 4\n1 4 2\n1.5 -2 4\n"),
                    HB + "error reading rowind 1"},
        DamagedCase{"values run out", 0, hbFile("rra 3 2 3 0", "1 3 4\n1 3 2\n1.5 -2\n"),
                    HB + "error reading value 2"}),
    damagedName);

// Both sides of 65536 x 65536 fit in an int, but their product is 2^32, so the size has to be
// checked as a product too.
INSTANTIATE_TEST_SUITE_P(
    Dense, DamagedFile,
    testing::Values(
        DamagedCase{"text header short", 3, "2", DENSE_TEXT},
        DamagedCase{"text zero rows", 3, "0 3\n", DENSE_TEXT},
        DamagedCase{"text negative cols", 3, "2 -1\n", DENSE_TEXT},
        DamagedCase{"text block beyond 32 bits", 3, "65536 65536\n1\n", DENSE_TEXT},
        DamagedCase{"text values run out", 3, "2 3\n1 0 2.5\n0 -1\n", DENSE_TEXT},
        DamagedCase{"binary header short", 4, binInts({2}), DENSE_BINARY},
        DamagedCase{"binary zero rows", 4, binInts({0, 3}), DENSE_BINARY},
        DamagedCase{"binary values run out", 4, binInts({2, 3}) + binFloats({1, 0, 2.5f, 0, -1}),
                    DENSE_BINARY}),
    damagedName);

// The two zero bytes need their explicit length: built from the bare literal, the string would end
// at the first zero and repeat the empty file case instead of giving half a count.
INSTANTIATE_TEST_SUITE_P(
    DenseArray, DamagedFile,
    testing::Values(DamagedCase{"text count unreadable", ARRAY_TEXT, "x\n1\n", ARRAY},
                    DamagedCase{"text empty file", ARRAY_TEXT, "", ARRAY},
                    DamagedCase{"text negative count", ARRAY_TEXT, "-2\n1\n2\n", ARRAY},
                    DamagedCase{"text values run out", ARRAY_TEXT, "3\n1\n2\n", ARRAY},
                    DamagedCase{"binary count short", ARRAY_BINARY, std::string("\0\0", 2), ARRAY},
                    DamagedCase{"binary negative count", ARRAY_BINARY, binInts({-1}), ARRAY},
                    DamagedCase{"binary values run out", ARRAY_BINARY,
                                binInts({2}) + binFloats({1}), ARRAY}),
    damagedName);

}  // namespace
