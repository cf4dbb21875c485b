// The files of the start-up: opening failures and every way infile is
// rejected, each with its message byte for byte and no scoresfile left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "classic_texts.h"
#include "program_run.h"

namespace {

using flatrank_test::run_program;
using flatrank_test::ScratchFile;

const char kNoSplits[] = "0\n";

struct InfileCase {
  const char *label;
  std::string infile;
  std::string message;  // printed after the banner
};

void PrintTo(const InfileCase &c, std::ostream *os) { *os << c.label; }

class InfileRejected : public ::testing::TestWithParam<InfileCase> {};

TEST_P(InfileRejected, ExplainsAndStops) {
  const InfileCase &c = GetParam();
  const auto r = run_program({}, {{"infile", c.infile}, {"splitsfile", kNoSplits}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + c.message);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files.count("scoresfile"), 0u);
}

const std::string kMissingHeader =
    " The header of infile is missing: it must give the number of sequences and the number of"
    " sites.  Exiting.\n";
const std::string kBadHeader =
    " The header of infile must give the number of sequences and the number of sites as two"
    " integers.  Exiting.\n";

const InfileCase kRejections[] = {
    {"Empty", "", kMissingHeader},
    {"OnlyBlanks", " \n\t\n", kMissingHeader},
    {"OneNumber", "3\n", kMissingHeader},
    {"WordInHeader", "3 sites\nab ACGT\n", kBadHeader},
    {"NumberWithTail", "3x 4\n", kBadHeader},
    {"Fraction", "2 4.5\n", kBadHeader},
    {"BeyondInt", "2147483648 4\n", kBadHeader},
    {"NoSequences", "0 4\n",
     " The header of infile announces 0 sequences of 4 sites; it needs at least 1 of each."
     "  Exiting.\n"},
    {"NegativeSites", "2 -4\n",
     " The header of infile announces 2 sequences of -4 sites; it needs at least 1 of each."
     "  Exiting.\n"},
    {"TooFewRecords", "3 4\nab ACGT\ncd ACGT\n",
     " infile ends before sequence 3 of 3.  Exiting.\n"},
    {"NameWithoutSequence", "2 4\nab ACGT\ncd\n",
     " infile ends before the sites of sequence 2 (cd).  Exiting.\n"},
    {"ShortSequence", "2 4\nab ACGT\ncd ACG\n",
     " Sequence 2 (cd) in infile has 3 sites, but the header announces 4.  Exiting.\n"},
    {"LongSequence", "2 4\nab ACGTA\ncd ACGT\n",
     " Sequence 1 (ab) in infile has 5 sites, but the header announces 4.  Exiting.\n"},
    // A very long token must be read whole and counted, not cut.
    {"HugeToken", "1 4\nab " + std::string(100000, 'A') + "\n",
     " Sequence 1 (ab) in infile has 100000 sites, but the header announces 4.  Exiting.\n"},
    {"LetterX", "2 4\nab ACGT\ncd ACXT\n",
     " Sequence 2 (cd) in infile holds 'X' at site 3, which is not a base code.  Exiting.\n"},
    {"Digit", "2 4\nab 1CGT\ncd ACGT\n",
     " Sequence 1 (ab) in infile holds '1' at site 1, which is not a base code.  Exiting.\n"},
    {"Asterisk", "1 4\nab ACG*\n",
     " Sequence 1 (ab) in infile holds '*' at site 4, which is not a base code.  Exiting.\n"},
    {"ControlByte", std::string("1 4\nab AC\x01T\n"),
     " Sequence 1 (ab) in infile holds the byte 0x01 at site 3, which is not a base code."
     "  Exiting.\n"},
    {"HighByteSite", "1 5\nab AC\xC3\xA9T\n",
     " Sequence 1 (ab) in infile holds the byte 0xC3 at site 3, which is not a base code."
     "  Exiting.\n"},
    {"DotInFirst", "2 4\nab A.GT\ncd ACGT\n",
     " Sequence 1 (ab) in infile holds '.' at site 2, but '.' copies the first sequence and"
     " can not appear in it.  Exiting.\n"},
    // The first fault stops the reading, even with later ones in the file.
    {"FirstFaultReported", "3 4\nab ACGT\ncd ACG\nef AC\n",
     " Sequence 2 (cd) in infile has 3 sites, but the header announces 4.  Exiting.\n"},
    // Messages name a sequence by the ten characters that are kept.
    {"LongNameCut", "2 4\nab ACGT\nabcdefghijklmno ACGZ\n",
     " Sequence 2 (abcdefghij) in infile holds 'Z' at site 4, which is not a base code."
     "  Exiting.\n"},
    // Sizes that no machine can hold are refused before anything is allocated.
    {"HeaderBeyondMemory", "2147483647 2147483647\n",
     " The alignment of 2147483647 sequences and 2147483647 sites is too large to hold in"
     " memory.\n Failure to allocate memory.  Exiting ....\n"},
    // A file shorter than the cells its header announces is read as it
    // comes, to the record that is missing.
    {"RecordsShortOfTheHeader", "3 4\nab ACGT\n", " infile ends before sequence 2 of 3.  Exiting.\n"},
    // A NUL is a byte like any other: not part of a number, not part of a name.
    {"NulInHeaderCounts", std::string("4\0x 12\0y\n", 10), kBadHeader},
    {"NulAfterSites", std::string("1 4\0\nab ACGT\n", 14), kBadHeader},
    {"NulInName", std::string("2 4\nab ACGT\nc\0d ACGT\n", 22),
     " Sequence 2 in infile holds the byte 0x00 in its name.  Exiting.\n"},
    {"NulInSites", std::string("1 4\nab AC\0T\n", 13),
     " Sequence 1 (ab) in infile holds the byte 0x00 at site 3, which is not a base code."
     "  Exiting.\n"},
};

INSTANTIATE_TEST_SUITE_P(Infile, InfileRejected, ::testing::ValuesIn(kRejections),
                         [](const ::testing::TestParamInfo<InfileCase> &info) {
                           return std::string(info.param.label);
                         });

struct LayoutCase {
  const char *label;
  std::string infile;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.label; }

class InfileAccepted : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(InfileAccepted, RunsToTheEnd) {
  const auto r = run_program({}, {{"infile", GetParam().infile}, {"splitsfile", kNoSplits}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, sizeof kBanner - 1), kBanner);
  ASSERT_GE(r.out.size(), sizeof kClosing - 1);
  EXPECT_EQ(r.out.substr(r.out.size() - (sizeof kClosing - 1)), kClosing);
  EXPECT_EQ(r.files.count("scoresfile"), 1u);
}

const LayoutCase kLayouts[] = {
    {"OneSequence", "1 4\nonly ACGT\n"},
    {"RecordsOverLines", "2\n4\nab\nACGT\n\n  cd\tac-t\n"},
    {"WindowsLineEnds", "2 4\r\nab ACGT\r\ncd ACGT\r\n"},
    {"EveryCode",
     "3 22\nab AGCTUMRWSYKBDHVN?-agct\ncd ......................\n"
     "ef mrwsykbdhvnu?-.AGCTACG\n"},
    {"LongName", "1 4\nabcdefghijklmnopqrstuvwxyz ACGT\n"},
    {"TrailingTextIgnored", "1 4\nab ACGT\nthis is not read %%%\n"},
};

INSTANTIATE_TEST_SUITE_P(Infile, InfileAccepted, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                           return std::string(info.param.label);
                         });

const char kTwoTaxaInfile[] = "2 4\nab ACGT\ncd ACGT\n";

struct OpenCase {
  const char *label;
  std::vector<ScratchFile> files;
  std::string message;
};

void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.label; }

class FileOpening : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FileOpening, FailsWithItsMessage) {
  const OpenCase &c = GetParam();
  std::vector<std::string> expected_files;
  for (const ScratchFile &f : c.files) expected_files.push_back(f.name + (f.directory ? "/" : ""));
  const auto r = run_program({}, c.files);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + c.message);
  std::vector<std::string> after;
  for (const auto &f : r.files) after.push_back(f.first);
  EXPECT_EQ(after, expected_files);
}

const OpenCase kOpening[] = {
    {"NoInfile", {{"splitsfile", kNoSplits}}, "\tCan't open infile.  Exiting.\n"},
    {"NoSplitsfile", {{"infile", kTwoTaxaInfile}}, " Can't open splitsfile.  Exiting.\n"},
    {"ScoresfileIsADirectory",
     {{"infile", kTwoTaxaInfile}, {"scoresfile", "", true}, {"splitsfile", kNoSplits}},
     " Can't open scoresfile.  Exiting.\n"},
    // A file that can be opened but not read is no empty file.
    {"InfileIsADirectory",
     {{"infile", "", true}, {"splitsfile", kNoSplits}},
     " Can't read infile: Is a directory.  Exiting.\n"},
};

INSTANTIATE_TEST_SUITE_P(Start, FileOpening, ::testing::ValuesIn(kOpening),
                         [](const ::testing::TestParamInfo<OpenCase> &info) {
                           return std::string(info.param.label);
                         });

TEST(StartUp, EmptiesAnExistingScoresfile) {
  const auto r = run_program(
      {}, {{"infile", kTwoTaxaInfile}, {"splitsfile", kNoSplits}, {"scoresfile", "old scores\n"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files.at("scoresfile").find("old"), std::string::npos);
}

// Scores that never reach the disk must not end in a run that reports
// success.
TEST(Shutdown, ScoresfileThatCannotBeWrittenFails) {
  const auto r = run_program({}, {{"infile", kTwoTaxaInfile},
                                  {"splitsfile", "1\n1 1\n"},
                                  {"scoresfile", "/dev/full", false, true}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " Analyzing the splits provided in the file splitsfile ....\n\n"
                       " Can't write all the scores to scoresfile.  Exiting.\n");
}

// Headers of a tiny file that promise gigabytes: each run ends with the
// message of the first record while it holds no more than a few MB.  The
// sanitizers need far more address space than such a limit, so only the
// plain build runs it.
TEST(StartUp, HugeHeadersOfTinyFilesStayWithinAFewMegabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not work under the sanitizers";
#endif
  const struct {
    const char *header;
    const char *sites;
  } cases[] = {
      {"5000000 1", "1"},
      {"50000000 1", "1"},
      {"1000000 2000", "2000"},
      {"2000000000 1", "1"},
  };
  flatrank_test::RunOptions options;
  options.address_space_limit = 32L << 20;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    const std::string infile = std::string(c.header) + "\nab ACGT\n";
    const auto r = run_program({}, {{"infile", infile}, {"splitsfile", kNoSplits}}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kBanner) +
                         " Sequence 1 (ab) in infile has 4 sites, but the header announces " +
                         c.sites + ".  Exiting.\n");
    EXPECT_EQ(r.files.count("scoresfile"), 0u);
  }
}

// A pipe shows no size beforehand: its records go into storage that grows
// as they are read, so a huge header still fails within a few MB.
TEST(StartUp, HugeHeadersThroughAPipeStayWithinAFewMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
  const struct {
    const char *infile;
    const char *message;
  } cases[] = {
      {"50000000 1\nab A\n", " infile ends before sequence 2 of 50000000.  Exiting.\n"},
      {"3 100000000\nab ACGT\n",
       " Sequence 1 (ab) in infile has 4 sites, but the header announces 100000000.  Exiting.\n"},
      {"2000000000 2000000000\n",
       " The alignment of 2000000000 sequences and 2000000000 sites is too large to hold in memory.\n"
       " Failure to allocate memory.  Exiting ....\n"},
  };
  const char *tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/flatrank-pipe-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string pipe = dir + "/infile";
  flatrank_test::RunOptions options;
  options.address_space_limit = 32L << 20;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.infile);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = open(pipe.c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::string text = c.infile;
      EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
      close(fd);
    });
    const auto r =
        run_program({}, {{"infile", pipe, false, true}, {"splitsfile", kNoSplits}}, options);
    // Should the program never open the pipe, this opening lets the writer go.
    const int release = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) close(release);
    unlink(pipe.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + std::string(c.message));
    EXPECT_EQ(r.files.count("scoresfile"), 0u);
  }
  std::filesystem::remove_all(dir);
}

// The values of splitsfile go through the same token reader and number
// check as the header of infile.
TEST(Splitsfile, UnreadableOrNulInsideANumber) {
  const struct {
    ScratchFile splits;
    std::string message;
  } cases[] = {
      {{"splitsfile", "", true}, " Can't read splitsfile: Is a directory.  Exiting.\n"},
      {{"splitsfile", std::string("1\0x\n1 1\n", 8)},
       " The number of splits in splitsfile is missing or not a number.  Exiting.\n"},
      {{"splitsfile", std::string("1\n1 2\0junk\n", 12)},
       " Split 1 of splitsfile: taxon 1 of 1 is missing or not a number.  Exiting.\n"},
  };
  for (const auto &c : cases) {
    const auto r = run_program({}, {{"infile", kTwoTaxaInfile}, c.splits});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + c.message);
  }
}

}  // namespace
