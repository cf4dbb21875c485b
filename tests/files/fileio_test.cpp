// The file layer: names that are standard streams, commands or compressed
// files, the search for compressed variants, the pipe table and the
// big-endian numbers.
#include <fcntl.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio_internal.h"
#include "child_capture.h"
#include "scratch.h"
#include "svdutil.h"

namespace {

// Writes text to a name through the file layer.
bool writeText(const std::string &name, const std::string &text, char append = 0) {
  FILE *f = svd_writeFile(name.c_str(), append);
  if (!f) return false;
  fputs(text.c_str(), f);
  // The stream may be a pipe that the table counts, so it goes back through svd_closeFile; a plain
  // fclose would leave its entry behind and the later checks of svd_numPipes would fail.
  svd_closeFile(f);
  return true;
}

// Everything read from a name through the file layer; "<null>" if it gave no stream.
std::string readText(const std::string &name) {
  FILE *f = svd_readFile(name.c_str());
  // A marker instead of a null lets a missing file be compared like any other text.
  if (!f) return "<null>";
  std::string text;
  // An int rather than a char, so that a byte 0xFF is not taken for EOF.
  int c;
  while ((c = getc(f)) != EOF) text += (char)c;
  svd_closeFile(f);
  return text;
}

// Writes value to a file, expects exactly the 4 bytes given, and reads it back.
template <typename T>
void expectBigEndian(T value, const char *bytes, char (*write)(FILE *, T), char (*read)(FILE *, T *)) {
  ScratchDir scratch;
  const std::string file = scratch.path("number");
  FILE *f = fopen(file.c_str(), "wb");
  EXPECT_EQ(write(f, value), 0);
  // Closing flushes the buffered bytes; before that the file could still look empty to readBytes.
  fclose(f);
  // The length is given because the expected bytes hold zeros: for the value 1 they are 00 00 00
  // 01, and a plain C string would end at the first byte.
  EXPECT_EQ(readBytes(file), std::string(bytes, 4)) << value;
  f = fopen(file.c_str(), "rb");
  T back = 0;
  EXPECT_EQ(read(f, &back), 0);
  EXPECT_EQ(back, value);
  fclose(f);
}

// Negative values are in two's complement, so -2 is FF FF FF FE. The smallest int is spelled as a
// difference because 2147483648 does not fit in an int.
TEST(BinaryNumbers, IntegersAreFourBytesMostSignificantFirst) {
  const struct {
    int value;
    const char *bytes;
  } cases[] = {{1, "\x00\x00\x00\x01"},
               {-2, "\xFF\xFF\xFF\xFE"},
               {0x12345678, "\x12\x34\x56\x78"},
               {-2147483647 - 1, "\x80\x00\x00\x00"}};
  for (const auto &c : cases) expectBigEndian(c.value, c.bytes, svd_writeBinInt, svd_readBinInt);
}

// The bytes are those of IEEE single precision. -2.5 is -1.25 * 2^1: sign 1, exponent 127 + 1 =
// 128 and fraction .01 in binary, which gives C0 20 00 00. 0.1f is already rounded to a float, so
// it also comes back exactly equal.
TEST(BinaryNumbers, RealsAreSinglePrecisionMostSignificantFirst) {
  const struct {
    float value;
    const char *bytes;
  } cases[] = {{1.0f, "\x3F\x80\x00\x00"}, {-2.5f, "\xC0\x20\x00\x00"}, {0.1f, "\x3D\xCC\xCC\xCD"}};
  for (const auto &c : cases) expectBigEndian(c.value, c.bytes, svd_writeBinFloat, svd_readBinFloat);
}

TEST(BinaryNumbers, ShortReadFailsAndLeavesTargetAlone) {
  ScratchDir scratch;
  // Zero, two and three bytes are all too few for a 4-byte number.
  for (const std::string &left : {std::string(), std::string("\x01\x02", 2), std::string("abc")}) {
    const std::string file = scratch.path("short");
    writeBytes(file, left);
    FILE *f = fopen(file.c_str(), "rb");
    int i = 77;
    EXPECT_EQ(svd_readBinInt(f, &i), 1);
    EXPECT_EQ(i, 77);
    // The integer read has used up the short content, so the float read must start again from the
    // first byte with the end-of-file state cleared.
    rewind(f);
    float r = 7.5f;
    EXPECT_EQ(svd_readBinFloat(f, &r), 1);
    EXPECT_EQ(r, 7.5f);
    fclose(f);
  }
}

// On Linux every write to /dev/full fails with "no space left", which gives a stream that opens
// normally but cannot take data.
TEST(BinaryNumbers, FailedWriteGivesOne) {
  FILE *f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  // Without a buffer the error shows up in the write call itself; with one, four bytes would be
  // stored and the failure would only appear at fclose. It must be set before the stream is first
  // used.
  setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(svd_writeBinInt(f, 1), 1);
  EXPECT_EQ(svd_writeBinFloat(f, 1.0f), 1);
  fclose(f);
}

// The edge cases are a suffix equal to the whole text (match), one longer than the text (no
// match), an empty one (match) and ".bz" against "m.bz2", which must not match in the middle.
TEST(FileNames, StringEndsInIsExactAndCaseSensitive) {
  const struct {
    const char *text, *suffix;
    char expected;
  } cases[] = {{"m.gz", ".gz", 1}, {".gz", ".gz", 1},  {"m.GZ", ".gz", 0},  {"gz", ".gz", 0},
               {"", ".Z", 0},      {"m.bz2", ".bz", 0}, {"m.bz2", ".bz2", 1}, {"m", "", 1}};
  for (const auto &c : cases)
    EXPECT_EQ(svd_stringEndsIn(c.text, c.suffix), c.expected) << c.text << " / " << c.suffix;
}

// Inside single quotes the shell leaves everything but the quote itself alone. A quote is
// therefore written by closing the string, adding an escaped quote and opening it again: it's
// becomes 'it'\''s'.
TEST(FileNames, ShellQuoteEscapesSingleQuotes) {
  const struct {
    const char *name, *quoted;
  } cases[] = {{"m", "'m'"}, {"", "''"}, {"it's", "'it'\\''s'"}, {"$x;`y`", "'$x;`y`'"}};
  for (const auto &c : cases) {
    char *quoted = svd_shellQuote(c.name);
    EXPECT_STREQ(quoted, c.quoted);
    // The quoted string is allocated for the caller, who has to free it.
    free(quoted);
  }
}

TEST(StandardStreams, DashIsStdinAndStdoutAndClosingLeavesThemOpen) {
  EXPECT_EQ(svd_readFile("-"), stdin);
  FILE *out = svd_writeFile("-", 0);
  EXPECT_EQ(out, stdout);
  // The closes run inside the capture, before the text is printed, so a stdout that was really
  // closed would leave the captured text empty.
  const std::string printed = captureOutput(1, [&] {
    svd_closeFile(svd_writeFile("-", 1));
    svd_closeFile(svd_readFile("-"));
    fputs("still open\n", stdout);
  });
  EXPECT_EQ(printed, "still open\n");
  // F_GETFD fails with -1 on a closed descriptor, so this shows that descriptor 0 survived the
  // close of "-".
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST(StandardStreams, DashReadsStandardInput) {
  ScratchDir scratch;
  writeBytes(scratch.path("in"), "from stdin");
  std::string text;
  withStdin(scratch.path("in"), [&] { text = readText("-"); });
  EXPECT_EQ(text, "from stdin");
}

// Which file is read when the plain name is asked for and only some of its
// variants exist.  Each variant holds its own suffix as its text.
struct SearchCase {
  // Suffixes of the files to create; the empty suffix stands for the plain file.
  std::vector<std::string> present;
  // Text of the variant that should win, or the "<null>" of readText when there is none.
  const char *expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const SearchCase &c, std::ostream *os) { *os << "expecting " << c.expected; }

class VariantSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(VariantSearch, FirstExistingVariantInOrderGzZBz2Bz) {
  ScratchDir scratch;
  for (const std::string &suffix : GetParam().present) {
    const std::string file = scratch.path("m" + suffix);
    if (suffix.empty())
      writeBytes(file, "plain");
    else if (suffix == ".gz" || suffix == ".Z")
      shellOutput("printf %s '" + suffix + "' | gzip -c > '" + file + "'");
    else
      shellOutput("printf %s '" + suffix + "' | bzip2 -c > '" + file + "'");
  }
  EXPECT_EQ(readText(scratch.path("m")), GetParam().expected);
  EXPECT_EQ(svd_numPipes, 0);
}

// Each case drops a winner of an earlier one, so the cases together fix the order: plain beats
// .gz, .gz beats .Z, .Z beats .bz2 and .bz2 beats .bz.
INSTANTIATE_TEST_SUITE_P(
    Order, VariantSearch,
    testing::Values(SearchCase{{"", ".gz", ".Z"}, "plain"},
                    SearchCase{{".gz", ".Z", ".bz2", ".bz"}, ".gz"},
                    SearchCase{{".Z", ".bz2"}, ".Z"},
                    SearchCase{{".bz2", ".bz"}, ".bz2"},
                    SearchCase{{".bz"}, ".bz"},
                    SearchCase{{}, "<null>"}),
    [](const testing::TestParamInfo<SearchCase> &info) {
      // The first case gives "present plain .gz .Z". GoogleTest accepts only letters, digits and
      // underscores in a test name and wants it unique, so the text goes through caseName with the
      // index.
      std::string present = "present";
      for (const std::string &suffix : info.param.present) present += suffix.empty() ? " plain" : " " + suffix;
      return caseName(info.index, present);
    });

// The search works in one direction only: a plain name may lead to a compressed variant, but a
// name with a compressed suffix never falls back to the plain file.
TEST(CompressedNames, MissingCompressedFileGivesNullEvenIfPlainExists) {
  ScratchDir scratch;
  writeBytes(scratch.path("m"), "plain");
  for (const char *suffix : {".gz", ".Z", ".bz", ".bz2"})
    EXPECT_EQ(svd_readFile(scratch.path(std::string("m") + suffix).c_str()), nullptr) << suffix;
}

TEST(CompressedNames, UpperCaseSuffixIsAPlainFile) {
  ScratchDir scratch;
  ASSERT_TRUE(writeText(scratch.path("m.GZ"), "not packed"));
  // The raw bytes are checked as well, since a round trip alone would also succeed if the file had
  // been packed and unpacked.
  EXPECT_EQ(readBytes(scratch.path("m.GZ")), "not packed");
  EXPECT_EQ(readText(scratch.path("m.GZ")), "not packed");
}

// Each compressed suffix is written by its program (recognised by its magic
// bytes, the stand-in compress by its mark) and read back.
TEST(CompressedNames, EachSuffixGoesThroughItsProgram) {
  const struct {
    const char *suffix;
    std::string magic;
  } cases[] = {{".gz", "\x1f\x8b"}, {".Z", "\x1f\x8b"}, {".bz2", "BZh"}, {".bz", "BZh"}};
  for (const auto &c : cases) {
    ScratchDir scratch;
    // Made anew for each suffix, so that the mark left by the .Z case cannot be seen in the .bz2
    // case after it.
    FakeCompress compress;
    const std::string file = scratch.path(std::string("m") + c.suffix);
    ASSERT_TRUE(writeText(file, "packed text\n"));
    EXPECT_EQ(readBytes(file).substr(0, c.magic.size()), c.magic) << c.suffix;
    EXPECT_EQ(compress.ran(), std::string(c.suffix) == ".Z") << c.suffix;
    EXPECT_EQ(readText(file), "packed text\n") << c.suffix;
    EXPECT_EQ(svd_numPipes, 0);
  }
}

TEST(CompressedNames, UnwritableCompressedNameGivesNull) {
  ScratchDir scratch;
  for (const char *suffix : {".gz", ".bz2"}) {
    const std::string file = scratch.path(std::string("no/such/dir/m") + suffix);
    EXPECT_EQ(svd_writeFile(file.c_str(), 0), nullptr) << suffix;
  }
  EXPECT_EQ(svd_numPipes, 0);
}

// gzip and bzip2 unpack several streams placed one after another as one text, so an appended
// compressed file can still read back as "first second".
TEST(AppendMode, AppendsToPlainAndCompressedFilesElseReplaces) {
  for (const char *suffix : {"", ".gz", ".bz2"}) {
    ScratchDir scratch;
    const std::string file = scratch.path(std::string("m") + suffix);
    ASSERT_TRUE(writeText(file, "first "));
    ASSERT_TRUE(writeText(file, "second", 1));
    EXPECT_EQ(readText(file), "first second") << suffix;
    ASSERT_TRUE(writeText(file, "third", 0));
    EXPECT_EQ(readText(file), "third") << suffix;
  }
}

TEST(Commands, LeadingBarRunsTheRestForReadingAndWriting) {
  ScratchDir scratch;
  const std::string file = scratch.path("out");
  ASSERT_TRUE(writeText("|tr a-z A-Z > '" + file + "'", "shout"));
  // The file is read right after the close, so this also relies on svd_closeFile waiting until the
  // command has finished.
  EXPECT_EQ(readBytes(file), "SHOUT");
  EXPECT_EQ(readText("|printf '%s' hello"), "hello");
  EXPECT_EQ(svd_numPipes, 0);
}

// Names the shell would take apart if it saw them unquoted.
class AwkwardName : public testing::TestWithParam<const char *> {};

TEST_P(AwkwardName, StaysOneFileNameThroughEveryKindOfOpening) {
  ScratchDir scratch;
  const std::string name = GetParam();
  for (const char *suffix : {"", ".gz", ".bz2", ".Z"}) {
    FakeCompress compress;
    const std::string file = scratch.path(name + suffix);
    ASSERT_TRUE(writeText(file, "text")) << name << suffix;
    EXPECT_EQ(readText(file), "text") << name << suffix;
    // Exactly one entry with the literal name may exist; a name that the shell had split or
    // expanded, such as $HOME, would not leave this list.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{name + suffix});
    // The bare name must find the compressed variant as well, so the quoting is also tested on the
    // names that the search builds.
    if (*suffix) {
      EXPECT_EQ(readText(scratch.path(name)), "text") << "variant " << name << suffix;
    }
    // A leftover file would add an entry to the next round's list, and a leftover plain file would
    // win the search over the compressed variants.
    remove(file.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(ShellCharacters, AwkwardName,
                         testing::Values("two words", "it's", "say \"hi\"", "$HOME",
                                         "a;touch pwned", "`touch pwned`", "$(touch pwned)",
                                         "x' ; touch pwned ; '", "-n", "back\\slash", "a&b|c>d"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return caseName(info.index, info.param);
                         });

// The pipe opened first is closed first, so the remaining one has to move down into slot 0;
// closing the last one would not test that.
TEST(PipeTable, TwoOpenedOneClosedLeavesTheOther) {
  ASSERT_EQ(svd_numPipes, 0);
  FILE *a = svd_openPipe("cat > /dev/null", "w");
  FILE *b = svd_openPipe("true", "r");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(svd_numPipes, 2);
  svd_closeFile(a);
  ASSERT_EQ(svd_numPipes, 1);
  EXPECT_EQ(svd_Pipe[0], b);

  // A plain file is not in the table, so closing it must not take out the entry of b.
  ScratchDir scratch;
  FILE *plain = svd_writeFile(scratch.path("plain").c_str(), 0);
  EXPECT_FALSE(svd_isPipe(plain));
  svd_closeFile(plain);
  ASSERT_EQ(svd_numPipes, 1);
  EXPECT_EQ(svd_Pipe[0], b);

  svd_closeFile(b);
  EXPECT_EQ(svd_numPipes, 0);
}

TEST(PipeTable, PipeBeyondTheTableIsClosedAndRefused) {
  ASSERT_EQ(svd_numPipes, 0);
  // Stand-ins fill the table; they are never closed through it.
  for (int i = 0; i < MAX_PIPES; i++) ASSERT_TRUE(svd_registerPipe(stdin));
  // Starts as a non-null stream, so that the null expected below can only come from svd_openPipe.
  FILE *refused = stdin;
  const std::string err = captureOutput(2, [&] { refused = svd_openPipe("cat > /dev/null", "w"); });
  const int count = svd_numPipes;
  svd_numPipes = 0;
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(count, MAX_PIPES);
  EXPECT_EQ(err, errorLine("Too many pipes open"));
}

TEST(FatalRead, MissingFileEndsTheProgramWithStatus1) {
  ScratchDir scratch;
  const std::string name = scratch.path("missing");
  // The call ends the process it runs in, so it goes through run_captured, which reports the exit
  // status and the error text to the test.
  const Captured fatal = run_captured([&] { svd_fatalReadFile(name.c_str()); });
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.err, "\aERROR: couldn't read the file " + name + "\a\n");
}

// Only m.gz exists while m is asked for, so the fatal variant has to make the same search for
// compressed files as svd_readFile.
TEST(FatalRead, ExistingFileIsOpened) {
  ScratchDir scratch;
  shellOutput("printf x | gzip -c > '" + scratch.path("m.gz") + "'");
  FILE *f = svd_fatalReadFile(scratch.path("m").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(getc(f), 'x');
  svd_closeFile(f);
  EXPECT_EQ(svd_numPipes, 0);
}

}  // namespace
