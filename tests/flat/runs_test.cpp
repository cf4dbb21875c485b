/* Both runs end to end: the program in a scratch directory, its standard
 * output, its status and its scoresfile. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_flatrank.h"

namespace {

// Runs the flatrank program on small generated alignments and compares its exit status, standard
// output and scoresfile with text worked out here. Each test turns sequences into infile text,
// hands it to run_flatrank with a splitsfile text and options, and checks the returned result. The
// sliding window tests feed the same three numbers to window_args and window_banner, so options
// and expected heading agree. Site counts are recomputed from the letters, so they do not depend
// on the program's own counting.
const std::string BANNER = "\n Flatrank version 1.01\n\n\n";
const std::string ANALYZING = " Analyzing the splits provided in the file splitsfile ....\n\n";
const std::string COMPLETE = " Analysis complete. Results have been written to scoresfile.\n\n\n";

// The header takes its site count from the first sequence, so the list must not be empty and its
// sequences must have equal lengths. Names count from t1, matching the 1-based taxon numbers of
// splitsfile.
std::string infile_text(const std::vector<std::string> &seqs) {
  std::string text = std::to_string(seqs.size()) + " " + std::to_string(seqs[0].size()) + "\n";
  for (size_t i = 0; i < seqs.size(); i++) text += "t" + std::to_string(i + 1) + " " + seqs[i] + "\n";
  return text;
}

// The standard fixes the output of mt19937, and no library distribution is used, so a seed gives
// the same letters on every platform.
std::vector<std::string> random_alignment(int taxa, int sites, unsigned int seed) {
  std::mt19937 gen(seed);
  std::vector<std::string> seqs(taxa);
  for (int j = 0; j < sites; j++) {
    /* Mostly shared bases, so that constant sites occur. */
    const char shared = "AGCT"[gen() % 4];
    // A base keeps the shared letter two times in three. The redraw hits that letter again one
    // time in four, so about 2/3 + 1/12 = 3/4 of the bases agree with it.
    for (auto &s : seqs) s += gen() % 3 ? shared : "AGCT"[gen() % 4];
  }
  return seqs;
}

/* Gap-free and constant sites of a stretch, counted here from the letters. */
struct SiteCounts {
  int gap_free, constant;
};
// first is a 0-based index, while the program prints 1-based sites. A site with a gap adds to
// neither count, so constant never exceeds gap_free.
SiteCounts count_sites(const std::vector<std::string> &seqs, int first, int width) {
  SiteCounts c = {0, 0};
  for (int j = first; j < first + width; j++) {
    bool gap = false, same = true;
    for (const auto &s : seqs) {
      // Only '-' and 'N' make a gap. Another ambiguity code such as 'R' leaves the site gap-free,
      // and it is compared as a plain letter for constancy.
      gap = gap || s[j] == '-' || s[j] == 'N';
      same = same && s[j] == seqs[0][j];
    }
    if (gap) continue;
    c.gap_free++;
    c.constant += same;
  }
  return c;
}

// Empty text gives no lines, and a last line without a newline still counts as a line.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Accepts one digit, a point and 15 decimals, within 0 to 1: a leading 1 passes only with all
// zeros behind it. The length test comes first, so the indexing stays inside the string.
bool is_score(const std::string &s) {
  return s.size() == 17 && (s[0] == '0' || s == "1.000000000000000") && s[1] == '.' &&
         s.find_first_not_of("0123456789", 2) == std::string::npos;
}

std::string window_banner(int w, int o, int m) {
  return BANNER + " Sliding window analysis with parameters:\n     window size is " + std::to_string(w) +
         "\n     slide is " + std::to_string(o) + "\n     " + std::to_string(m) +
         " gapless sites will be required for the window to be used\n\n\n";
}

std::vector<std::string> window_args(int w, int o, int m) {
  return {"-w" + std::to_string(w), "-o" + std::to_string(o), "-m" + std::to_string(m), "-s"};
}

TEST(WindowRun, WindowsStartWhereTheSlideSaysAndCountTheirSites) {
  std::vector<std::string> seqs = random_alignment(5, 100, 3);
  /* Gaps in taxon 2 over sites 1 to 25 and an N at site 60. */
  for (int j = 0; j < 25; j++) seqs[1][j] = '-';
  // Index 59 is site 60 in the 1-based numbering of the expected starts.
  seqs[3][59] = 'N';
  // firsts lists the 1-based starts whose window fits in the 100 sites and has at least m gapless
  // ones. With w 30, o 10, m 20, the window at 11 covers 11 to 40, of which only 26 to 40 are
  // gapless: 15, so it is dropped. The one at 21 has 25 and stays. With m 30, every window
  // touching site 60 goes too, leaving 61 and 71.
  struct Case {
    int w, o, m;
    std::vector<int> firsts;
  } cases[] = {
      {30, 10, 1, {1, 11, 21, 31, 41, 51, 61, 71}},
      {30, 20, 1, {1, 21, 41, 61}},
      {100, 7, 1, {1}},
      {30, 10, 20, {21, 31, 41, 51, 61, 71}},
      {30, 10, 30, {61, 71}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("w" + std::to_string(c.w) + " o" + std::to_string(c.o) + " m" + std::to_string(c.m));
    const RunResult r = run_flatrank(infile_text(seqs), "1\n2 1 3\n", window_args(c.w, c.o, c.m));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, window_banner(c.w, c.o, c.m) + COMPLETE);
    const std::vector<std::string> lines = lines_of(r.scores);
    // The loop below indexes firsts by line number, so a differing count must end the test here.
    ASSERT_EQ(lines.size(), c.firsts.size()) << r.scores;
    for (size_t i = 0; i < lines.size(); i++) {
      const SiteCounts n = count_sites(seqs, c.firsts[i] - 1, c.w);
      char prefix[64];
      // The trailing space closes the last number, so 12 cannot pass for 123, and the score begins
      // right after the prefix.
      snprintf(prefix, sizeof prefix, "%d %d %d ", c.firsts[i], n.gap_free, n.constant);
      EXPECT_EQ(lines[i].substr(0, strlen(prefix)), prefix);
      EXPECT_TRUE(is_score(lines[i].substr(strlen(prefix)))) << lines[i];
    }
  }
}

/* A window is scored exactly as the whole-alignment run scores an
 * alignment of its sites alone: same counts, same digits. */
TEST(WindowRun, EachWindowScoresAsItsOwnAlignment) {
  std::vector<std::string> seqs = random_alignment(6, 90, 13);
  // Sites seven apart get one odd letter each, a gap at odd indexes and an 'R' at even ones.
  // Windows thus lose some sites entirely and keep others that are gapless but ambiguous.
  for (int j = 0; j < 90; j += 7) seqs[j % 6][j] = j % 2 ? '-' : 'R';
  const std::string split = "1\n2 2 5\n";
  struct Case {
    int w, o;
    const char *rank; /* "" for the default */
  } cases[] = {{30, 20, ""}, {25, 13, "-r2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE("w" + std::to_string(c.w) + " o" + std::to_string(c.o) + " " + c.rank);
    std::vector<std::string> args = window_args(c.w, c.o, 1);
    if (*c.rank) args.push_back(c.rank);
    const RunResult window = run_flatrank(infile_text(seqs), split, args);
    ASSERT_EQ(window.status, 0) << window.out;
    const std::vector<std::string> lines = lines_of(window.scores);
    // Holds only because m is 1 and every window has a gapless site, so none is skipped: (90 - 30)
    // / 20 + 1 = 4 lines, and (90 - 25) / 13 + 1 = 6. It also lets line l stand for the window at
    // offset l * o.
    ASSERT_EQ((int)lines.size(), (90 - c.w) / c.o + 1) << window.scores;
    for (size_t l = 0; l < lines.size(); l++) {
      const int first = (int)l * c.o;
      std::vector<std::string> part;
      for (const auto &s : seqs) part.push_back(s.substr(first, c.w));
      const RunResult whole = run_flatrank(infile_text(part), split, *c.rank ? std::vector<std::string>{c.rank}
                                                                             : std::vector<std::string>{});
      ASSERT_EQ(whole.status, 0) << whole.out;
      const SiteCounts n = count_sites(seqs, first, c.w);
      const std::string score = lines_of(whole.scores).at(1).substr(2);
      EXPECT_EQ(lines[l], std::to_string(first + 1) + " " + std::to_string(n.gap_free) + " " +
                              std::to_string(n.constant) + " " + score);
    }
  }
}

TEST(WindowRun, NoWindowQualifyingLeavesScoresfileEmpty) {
  std::vector<std::string> seqs = random_alignment(4, 40, 5);
  // Gaps every 5 sites put two in each window of 10, leaving 8 gapless sites where 10 are
  // required.
  for (int j = 0; j < 40; j += 5) seqs[2][j] = '-';
  const RunResult r = run_flatrank(infile_text(seqs), "1 1 1", window_args(10, 5, 10));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, window_banner(10, 5, 10) + COMPLETE);
  EXPECT_TRUE(r.has_scores);
  EXPECT_EQ(r.scores, "");
}

TEST(WindowRun, NeedsExactlyOneSplit) {
  const std::string message =
      " The sliding window option only handles one split at a time.\n"
      " Please modify splitsfile to include only a single split.\n Exiting....\n\n";
  // Both sides of one are tried, no split and two. The window heading is expected before the
  // message, so the options are reported ahead of this check.
  for (const char *splits : {"0\n", "2\n1 1\n1 2\n"}) {
    SCOPED_TRACE(splits);
    const RunResult r = run_flatrank(infile_text(random_alignment(4, 50, 6)), splits, window_args(20, 10, 5));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, window_banner(20, 10, 5) + message);
    EXPECT_EQ(r.scores, "");
  }
}

TEST(WholeRun, NoSplitsWritesTheCountOnly) {
  const RunResult r = run_flatrank(infile_text(random_alignment(4, 50, 7)), "0\n", {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + ANALYZING + COMPLETE);
  EXPECT_EQ(r.scores, "0\n");
}

TEST(WholeRun, ScoresfileHasTheCountThenSizeAndScorePerSplit) {
  // The splits hold two taxa, one taxon and all six, so the file should have 1 + 3 lines.
  const RunResult r = run_flatrank(infile_text(random_alignment(6, 200, 8)), "3\n2 1 2\n1 4\n6 1 2 3 4 5 6\n", {});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = lines_of(r.scores);
  ASSERT_EQ(lines.size(), 4u) << r.scores;
  EXPECT_EQ(lines[0], "3");
  EXPECT_EQ(lines[1].substr(0, 2), "2 ");
  EXPECT_TRUE(is_score(lines[1].substr(2))) << lines[1];
  EXPECT_EQ(lines[2].substr(0, 2), "1 ");
  EXPECT_TRUE(is_score(lines[2].substr(2))) << lines[2];
  /* Every taxon on one side: a single column, which its rank-1
   * approximation matches exactly; no ambiguity codes, so nothing is left. */
  EXPECT_EQ(lines[3], "6 0.000000000000000");
}

TEST(WholeRun, TaxaListedTwiceDropOutAndLayoutIsFree) {
  const std::string infile = infile_text(random_alignment(6, 300, 9));
  const RunResult once = run_flatrank(infile, "2\n2 1 2\n3 1 2 5\n", {});
  // The first split lists 1 2 3 3 and the second 1 2 5 5 5 3 3, broken over lines, blanks and a
  // tab. Listing a taxon twice cancels it, but three times leaves it in, so the sides are {1, 2}
  // and {1, 2, 5} as in the plain run.
  const RunResult repeated = run_flatrank(infile, "2 4\n1\n2\n  3\n3\n\n7 1 2 5 5 5 3\t3", {});
  ASSERT_EQ(once.status, 0);
  ASSERT_EQ(repeated.status, 0);
  const std::vector<std::string> a = lines_of(once.scores), b = lines_of(repeated.scores);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  // The size printed is the number of entries listed, repeats included, so only the first
  // character differs. This works while sizes have one digit.
  EXPECT_EQ(b[1], "4" + a[1].substr(1));
  EXPECT_EQ(b[2], "7" + a[2].substr(1));
}

TEST(WholeRun, GaplessSitesMessage) {
  std::vector<std::string> seqs = random_alignment(4, 100, 10);
  // Zero splits keep scoring out of it, and an alignment without gaps gets no message about
  // gapless sites.
  const RunResult clean = run_flatrank(infile_text(seqs), "0", {});
  EXPECT_EQ(clean.out, BANNER + ANALYZING + COMPLETE);

  seqs[2][40] = '-';
  const RunResult one_gap = run_flatrank(infile_text(seqs), "0", {});
  EXPECT_EQ(one_gap.out,
            BANNER + " The sequence data has 99 gapless sites out of 100 sites in the alignment.\n" +
                ANALYZING + COMPLETE);

  // Each site gets one '-' or 'N' in some taxon, so no gapless site remains although every taxon
  // still has bases.
  for (int j = 0; j < 100; j++) seqs[j % 4][j] = j % 3 ? '-' : 'N';
  const RunResult none = run_flatrank(infile_text(seqs), "1\n1 1\n", {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, BANNER +
                          " The sequence data has 0 gapless sites out of 100 sites in the alignment.\n"
                          " No split can be scored without gapless sites.  Exiting.\n");
  EXPECT_EQ(none.scores, "");
}

/* The whole splitsfile is checked before any work: a bad one never
 * creates scoresfile. */
TEST(WholeRun, BadSplitsfileNamesTheSplitAndWhatIsWrong) {
  // Text that is no integer, has trailing characters or is too large for a taxon number is
  // reported as missing or not a number. A negative or out-of-range integer is quoted in its own
  // message. The last case has two good splits first, showing that the number names the failing
  // split.
  struct Case {
    const char *splits, *message;
  } cases[] = {
      {"", " The number of splits in splitsfile is missing or not a number."},
      {"two", " The number of splits in splitsfile is missing or not a number."},
      {"-1\n", " The number of splits in splitsfile (-1) is negative."},
      {"1\n", " Split 1 of splitsfile: the number of taxa is missing or not a number."},
      {"2\n1 1\n2x 1 2\n", " Split 2 of splitsfile: the number of taxa is missing or not a number."},
      {"1\n-2 1 2\n", " Split 1 of splitsfile: the number of taxa (-2) is negative."},
      {"1\n3 1 2\n", " Split 1 of splitsfile: taxon 3 of 3 is missing or not a number."},
      {"1\n2 1 b\n", " Split 1 of splitsfile: taxon 2 of 2 is missing or not a number."},
      {"1\n1 2.5\n", " Split 1 of splitsfile: taxon 1 of 1 is missing or not a number."},
      {"1\n1 99999999999\n", " Split 1 of splitsfile: taxon 1 of 1 is missing or not a number."},
      {"1\n2 1 5\n", " Split 1 of splitsfile: taxon number 5 is outside 1 to 4."},
      {"1\n1 0\n", " Split 1 of splitsfile: taxon number 0 is outside 1 to 4."},
      {"1\n1 -3\n", " Split 1 of splitsfile: taxon number -3 is outside 1 to 4."},
      {"3\n2 1 2\n2 1 3\n2 1 99\n", " Split 3 of splitsfile: taxon number 99 is outside 1 to 4."},
  };
  // Four taxa give the "1 to 4" in the range messages.
  const std::string infile = infile_text(random_alignment(4, 60, 11));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.splits);
    const RunResult r = run_flatrank(infile, c.splits, {});
    EXPECT_EQ(r.status, 1);
    // The " Analyzing" line is absent, as the error comes before it.
    EXPECT_EQ(r.out, BANNER + c.message + "  Exiting.\n");
    EXPECT_FALSE(r.has_scores);
  }
}

TEST(WindowRun, BadSplitIsRejectedBeforeAnyWindow) {
  // The window options suit 60 sites, so taxon 9 of 4 is the only reason to fail.
  const RunResult r = run_flatrank(infile_text(random_alignment(4, 60, 12)), "1\n2 1 9\n", window_args(20, 10, 5));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, window_banner(20, 10, 5) + " Split 1 of splitsfile: taxon number 9 is outside 1 to 4.  Exiting.\n");
  EXPECT_FALSE(r.has_scores);
}

}  // namespace
