// The C++ interface: the program's scores to the last digit, independent
// objects side by side and on threads, and every failure an exception.
#include "flatrank.hpp"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "address_space.h"
#include "child_capture.h"
#include "program_run.h"

namespace {

using flatrank_test::run_program;

// Adjacent string literals are joined when compiled, so FLATRANK_SOURCE_DIR must be a quoted
// literal. The closing slash lets the tests append a bare file name.
const std::string kExample = FLATRANK_SOURCE_DIR "/example/";

// A file that cannot be opened gives an empty string and no error here, so a missing example shows
// up only in the test that uses the text.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fifteen digits after the point, the form the expected score files are compared in; two doubles
// that differ only beyond them count as equal. The buffer holds 31 characters, ample for scores of
// ordinary size.
std::string score_text(double score) {
  char text[32];
  snprintf(text, sizeof text, "%1.15f", score);
  return text;
}

// The splits of the example's classic splitsfile, as index lists.
std::vector<flatrank::Split> example_splits() {
  // The file holds the number of splits, then for each split its size and that many taxon numbers.
  std::istringstream in(file_text(kExample + "splitsfile"));
  int count = 0;
  in >> count;
  std::vector<flatrank::Split> splits((size_t)count);
  for (flatrank::Split &s : splits) {
    int k = 0;
    in >> k;
    s.resize((size_t)k);
    // The file counts taxa from 1 and a Split from 0, so an entry "2 1 2" becomes {0, 1}.
    for (int &t : s) {
      in >> t;
      t--;
    }
  }
  return splits;
}

// scoresfile of a classic whole-alignment run as the interface writes it.
std::string as_scoresfile(const std::vector<flatrank::Split> &splits,
                          const std::vector<double> &scores) {
  // The number of splits comes first, then one line per split with its size and its score. Splits
  // and scores must run in the same order, since they are paired by index.
  std::string text = std::to_string(splits.size()) + "\n";
  for (size_t i = 0; i < splits.size(); i++)
    text += std::to_string(splits[i].size()) + " " + score_text(scores[i]) + "\n";
  return text;
}

// A call that must throw, and the text it must throw.
struct ErrorCase {
  const char *what;
  std::function<void()> call;
  const char *message;
};

void expect_errors(const std::vector<ErrorCase> &cases) {
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const flatrank::Error &e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
}

TEST(Interface, ScoresAreTheClassicRunsToTheLastDigit) {
  // The command line sets the same rank as options.rank below. Checking the status first, with the
  // output as its message, keeps a failed run from looking like a difference in scores.
  const auto classic = run_program({"-r3"}, {{"infile", file_text(kExample + "infile")},
                                             {"splitsfile", file_text(kExample + "splitsfile")}});
  ASSERT_EQ(0, classic.status) << classic.out;
  const flatrank::Alignment aln = flatrank::read_alignment(kExample + "infile");
  const std::vector<flatrank::Split> splits = example_splits();
  flatrank::ScoreOptions options;
  options.rank = 3;
  // The comparison is of whole files, so a digit that changed with the number of workers would
  // fail it.
  options.threads = 3;
  EXPECT_EQ(classic.files.at("scoresfile"),
            as_scoresfile(splits, flatrank::score_splits(flatrank::Stretch(aln), splits, options)));
}

TEST(Interface, WindowsAreTheClassicWindowRunsToTheLastDigit) {
  // The example with scattered gaps, and a run of them that leaves two
  // windows too few gap-free sites.
  std::istringstream in(file_text(kExample + "infile"));
  int taxa = 0, sites = 0;
  in >> taxa >> sites;
  std::vector<std::string> names((size_t)taxa), rows((size_t)taxa);
  std::string text = std::to_string(taxa) + " " + std::to_string(sites) + "\n";
  for (int t = 0; t < taxa; t++) {
    in >> names[(size_t)t] >> rows[(size_t)t];
    // The offsets differ by taxon: the first has gaps at indices 97, 708, 1319 and so on, the
    // second at 194, 805. With a spacing of 611, a taxon loses at most 5 sites of a 3000-site
    // window this way.
    for (int s = 97 * (t + 1); s < sites; s += 611) rows[(size_t)t][(size_t)s] = '-';
    // This run costs a window 100 sites, more than the 50 that a minimum of 2950 out of 3000
    // allows. It covers indices 6000 to 6099, which lie in the windows starting at 3900 and 5200
    // but not in those at 2600 or 6500.
    if (t == 2) rows[(size_t)t].replace(6000, 100, 100, 'N');
    text += names[(size_t)t] + " " + rows[(size_t)t] + "\n";
  }
  const auto classic =
      run_program({"-w3000", "-o1300", "-m2950", "-s"}, {{"infile", text}, {"splitsfile", "1\n3 1 2 7\n"}});
  ASSERT_EQ(0, classic.status) << classic.out;
  const flatrank::Alignment aln = flatrank::Alignment::from_sequences(names, rows);
  // These must match -w, -o and -m above. The split matches too: taxa 1 2 7 of the file are
  // indices 0, 1 and 6 here.
  flatrank::WindowOptions w;
  w.size = 3000;
  w.step = 1300;
  w.min_sites = 2950;
  const flatrank::WindowTable t = flatrank::windows(aln, {{0, 1, 6}}, w);
  std::string lines;
  int unscored = 0;
  // With a single split there is one score per window, so k indexes both arrays. The expected text
  // leaves unscored windows out, as the classic file has no line for them, while the table keeps
  // them with a NaN score. The first site is written counting from 1.
  for (size_t k = 0; k < t.windows.size(); k++) {
    unscored += !t.windows[k].scored;
    if (t.windows[k].scored)
      lines += std::to_string(t.windows[k].first + 1) + " " + std::to_string(t.windows[k].sites) +
               " " + std::to_string(t.windows[k].constant) + " " + score_text(t.scores[k]) + "\n";
    else
      EXPECT_TRUE(isnan(t.scores[k]));
  }
  EXPECT_EQ(classic.files.at("scoresfile"), lines);
  EXPECT_EQ(2, unscored);
}

TEST(Interface, TwoAlignmentsAtOnceScoreAsEachAlone) {
  const flatrank::Alignment a = flatrank::read_alignment(kExample + "infile");
  const flatrank::Alignment b = flatrank::Alignment::from_sequences(
      {"w", "x", "y", "z"}, {"ACGTACGTAAGGT", "ACGTACCTAAGCT", "TCGAACGTTAGGA", "TCGAACCTTTGCA"});
  const std::vector<flatrank::Split> splits = example_splits();
  // Both reference results come from temporary stretches that are gone before sa and sb exist, so
  // nothing of theirs is live during the interleaved scoring.
  const std::vector<double> alone = flatrank::score_splits(flatrank::Stretch(a), splits);
  const double b_alone = flatrank::Stretch(b).score({0, 1});
  const flatrank::Stretch sa(a), sb(b);
  // The calls alternate between two alignments of different size, so anything one left behind for
  // the other would change a score. Equality is exact, not within a tolerance.
  for (size_t i = 0; i < splits.size(); i++) {
    EXPECT_EQ(alone[i], sa.score(splits[i]));
    EXPECT_EQ(b_alone, sb.score({0, 1}));
  }
}

TEST(Interface, ThreadsOnDifferentAlignmentsScoreAsOneAtATime) {
  const flatrank::Alignment a = flatrank::read_alignment(kExample + "infile");
  std::vector<flatrank::Alignment> windows;
  for (int k = 0; k < 4; k++) {
    std::vector<std::string> rows;
    for (int t = 0; t < a.taxa(); t++) rows.push_back(std::string(80, "ACGT"[(t + k) % 4]));
    // Taxon t steps through ACGT by t + 1, and k shifts the start. For k = 0 the first taxon reads
    // ACGTACGT, the second AGAGAGAG and the fourth only A, so the four alignments differ by a
    // rotation of the letters.
    for (int t = 0; t < a.taxa(); t++)
      for (int s = 0; s < 80; s++) rows[(size_t)t][(size_t)s] = "ACGT"[(s * (t + 1) + k) % 4];
    windows.push_back(flatrank::Alignment::from_sequences(a.names(), rows));
  }
  // The full example joins the short alignments, so the threads have unequal amounts of work and
  // overlap at different stages.
  windows.push_back(a);
  const std::vector<flatrank::Split> splits = example_splits();
  // together gets its full size before any thread starts: each thread assigns only its own slot,
  // and the outer vector never reallocates under them.
  std::vector<std::vector<double>> alone, together(windows.size());
  for (const flatrank::Alignment &w : windows)
    alone.push_back(flatrank::score_splits(flatrank::Stretch(w), splits));
  std::vector<std::thread> team;
  for (size_t k = 0; k < windows.size(); k++)
    team.emplace_back([&, k]() {
      flatrank::ScoreOptions o;
      o.threads = 2;
      together[k] = flatrank::score_splits(flatrank::Stretch(windows[k]), splits, o);
    });
  for (std::thread &t : team) t.join();
  EXPECT_EQ(alone, together);
}

// A run that keeps only its stretch frees the alignment's codes and scores
// the same; whatever would read the codes again says they are gone, and a
// copy or a stretch that shares them keeps them.
TEST(Interface, FreedCodesLeaveAStretchThatKeepsNoAlignment) {
  const std::vector<flatrank::Split> splits = example_splits();
  const flatrank::Alignment whole = flatrank::read_alignment(kExample + "infile");
  const std::vector<double> scores = flatrank::score_splits(flatrank::Stretch(whole), splits);
  const flatrank::TreeResult tree = flatrank::tree(whole);
  const flatrank::TreeCheck check = flatrank::check_tree(whole, tree, {}, 1);
  flatrank::Alignment aln = flatrank::read_alignment(kExample + "infile");
  {
    const flatrank::Alignment copy = aln;
    const flatrank::Stretch keeping(aln);
    EXPECT_FALSE(aln.free_codes());
  }
  const flatrank::Stretch alone(aln, 0, aln.sites(), false, false);
  ASSERT_TRUE(aln.free_codes());
  EXPECT_EQ(scores, flatrank::score_splits(alone, splits));
  // The tree command's check, on a stretch made before the codes went.
  const flatrank::TreeCheck freed = flatrank::check_tree(aln, alone, tree, {}, 1);
  EXPECT_EQ(check.log, freed.log);
  EXPECT_EQ(check.contradicted.size(), freed.contradicted.size());
  EXPECT_EQ(whole.names(), aln.names());
  EXPECT_EQ(whole.sites(), aln.sites());
  flatrank::BootstrapOptions b;
  b.replicates = 2;
  flatrank::WindowOptions w;
  w.size = 100;
  const std::vector<ErrorCase> refused = {
      {"stretch", [&] { flatrank::Stretch{aln}; }, "the alignment's codes were freed"},
      {"windows", [&] { flatrank::windows(aln, splits, w); }, "the alignment's codes were freed"},
      {"tree", [&] { flatrank::tree(aln); }, "the alignment's codes were freed"},
      {"tree's check", [&] { flatrank::check_tree(aln, tree, {}, 1); },
       "the alignment's codes were freed"},
      {"site counts", [&] { aln.site_counts(); }, "the alignment's codes were freed"},
      {"bootstrap", [&] { flatrank::bootstrap_splits(alone, splits, b); },
       "a bootstrap needs a stretch that keeps its alignment"},
  };
  expect_errors(refused);
}

// Errors carry the program's message text; none ends the process.
TEST(Interface, ErrorsAreExceptionsWithTheProgramsMessages) {
  const std::vector<ErrorCase> cases = {
      {"unknown file", [] { flatrank::read_alignment("/nonexistent/aln.fa"); },
       "/nonexistent/aln.fa: cannot be opened (No such file or directory)"},
      {"unequal rows", [] { flatrank::Alignment::from_sequences({"a", "b"}, {"ACGT", "ACG"}); },
       "sequences: taxon 'b' has 3 sites, but taxon 'a' has 4"},
      {"unknown name",
       [] {
         flatrank::Alignment::from_sequences({"a", "b", "c"}, {"AC", "AC", "AC"})
             .parse_split("a,d");
       },
       "split 'a,d': 'd' is not a taxon of the alignment (no name of the alignment is close; its "
       "first are 'a', 'b', 'c')"},
      {"index outside",
       [] {
         flatrank::Stretch(flatrank::Alignment::from_sequences({"a", "b"}, {"AC", "AC"}))
             .score({2});
       },
       "split 1: taxon index 2 is outside 0 to 1"},
      {"stretch outside",
       [] { flatrank::Stretch(flatrank::Alignment::from_sequences({"a"}, {"AC"}), 1, 2); },
       "sites 2 to 3 are not within the alignment's 2"},
      {"empty split",
       [] {
         flatrank::Stretch(flatrank::Alignment::from_sequences({"a", "b"}, {"AC", "AC"})).score({});
       },
       "split 1: the split has no taxa on its first side"},
      {"every taxon",
       [] {
         flatrank::Stretch(flatrank::Alignment::from_sequences({"a", "b"}, {"AC", "AC"}))
             .score({0, 1});
       },
       "split 1: the split lists every taxon on one side"},
      {"rank beyond the rows",
       [] {
         flatrank::Stretch(flatrank::Alignment::from_sequences({"a", "b", "c"}, {"AC", "AC", "AG"}))
             .score({0}, 5);
       },
       "split 1: rank 5 is more than the 4 rows of the flattening of its side of 1 taxon, which "
       "leaves nothing to score"},
      {"no interchanges at a multifurcation",
       [] {
         const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
         flatrank::tree_splits(flatrank::parse_tree("((a,b,c),d,e);", names), names, true, "t.nwk");
       },
       "t.nwk: --nni needs a resolved tree, but the edge of d,e has 3 subtrees at one end (a "
       "multifurcation), which has no two nearest-neighbour interchanges; resolve it, or leave out "
       "--nni"},
      {"no edge parts the outgroup",
       [] {
         const std::vector<std::string> names = {"a", "b", "c", "d"};
         flatrank::rooted_tree(flatrank::parse_tree("((a,b),(c,d));", names), {0, 2}, 4);
       },
       "no edge of the tree parts these taxa from all the others"},
      {"tree of three",
       [] { flatrank::tree(flatrank::Alignment::from_sequences({"a", "b", "c"}, {"A", "C", "G"})); },
       "a tree needs at least 4 taxa; the alignment has 3"},
  };
  expect_errors(cases);
}

TEST(Interface, SplitsByNameNumberOrBothSides) {
  // The rows are all alike because only names and positions matter to parse_split.
  const flatrank::Alignment aln = flatrank::Alignment::from_sequences(
      {"a", "b", "c", "d"}, {"AC", "AC", "AC", "AC"});
  EXPECT_EQ((flatrank::Split{0, 1}), aln.parse_split("a,b"));
  EXPECT_EQ((flatrank::Split{0, 2}), aln.parse_split("1 3"));
  // Of two sides written out, the result here is the one before the bar.
  EXPECT_EQ((flatrank::Split{1, 3}), aln.parse_split("b,d|a,c"));
  EXPECT_EQ(2, aln.taxon("c"));
}

// The rows become codes where they lie: a '.' takes the first taxon's code
// at its site, ambiguity codes and lower case included, as when the letter
// is written out.
TEST(Interface, DotsCopyTheFirstTaxonsCodes) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const std::vector<std::string> dots = {"ACGTRyNACGTTA", "..C.....GG.A.", "T.GA.A..AC..G",
                                         ".C.T..-.T..C.", "A.G.Y.NT..GTA"};
  // The first row has no dots, so it can supply every replacement. The second row,
  // "..C.....GG.A.", becomes "ACCTRyNAGGTAA".
  std::vector<std::string> letters = dots;
  for (std::string &row : letters)
    for (size_t s = 0; s < row.size(); s++)
      if (row[s] == '.') row[s] = dots[0][s];
  const flatrank::Alignment dotted = flatrank::Alignment::from_sequences(names, dots);
  const flatrank::Alignment spelled = flatrank::Alignment::from_sequences(names, letters);
  EXPECT_EQ(spelled.site_counts().digest, dotted.site_counts().digest);
  const flatrank::Stretch a(dotted), b(spelled);
  EXPECT_EQ(b.patterns(), a.patterns());
  for (const flatrank::Split &split : {flatrank::Split{0, 1}, flatrank::Split{1, 3}})
    EXPECT_EQ(b.score(split, 2), a.score(split, 2));
}

// taxa rows of sites each, every base of each a random change of a common
// row three times in ten, from a generator of its own.
flatrank::Alignment random_alignment(int taxa, int sites) {
  unsigned long long state = 29;
  const auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  std::string common;
  for (int s = 0; s < sites; s++) common += "ACGT"[next() % 4];
  std::vector<std::string> names, rows;
  for (int t = 0; t < taxa; t++) {
    names.push_back("r" + std::to_string(t));
    rows.push_back(common);
    for (char &c : rows.back())
      if (next() % 10 < 3) c = "ACGT"[next() % 4];
  }
  return flatrank::Alignment::from_sequences(names, rows);
}

// A cancel flag set from another thread stops a running call within a
// second of being set, with Cancelled, and one set before a call stops it
// at once.
TEST(Interface, CancelledCallsStopBetweenItems) {
  const flatrank::Alignment aln = flatrank::read_alignment(kExample + "infile");
  const flatrank::Stretch whole(aln);
  const flatrank::Alignment many = random_alignment(40, 1000);
  const struct {
    const char *what;
    std::function<void(const std::atomic<bool> *)> call;
  } calls[] = {
      {"tree bootstrap",
       [&](const std::atomic<bool> *cancel) {
         flatrank::TreeOptions o;
         o.bootstrap = 1 << 16;
         o.threads = 2;
         o.cancel = cancel;
         flatrank::tree(aln, o);
       }},
      // Some 2 s on one thread unstopped, all of it in placing taxa and
      // their interchanges.
      {"tree of local quartets",
       [&](const std::atomic<bool> *cancel) {
         flatrank::TreeOptions o;
         o.local = true;
         o.cancel = cancel;
         flatrank::tree(many, o);
       }},
      {"split bootstrap",
       [&](const std::atomic<bool> *cancel) {
         flatrank::BootstrapOptions b;
         b.replicates = 1 << 16;
         flatrank::ScoreOptions o;
         o.cancel = cancel;
         std::vector<flatrank::Split> splits(200, flatrank::Split{0, 1, 2, 3});
         flatrank::bootstrap_splits(whole, splits, b, {}, o);
       }},
      {"windows",
       [&](const std::atomic<bool> *cancel) {
         flatrank::WindowOptions w;
         w.size = 10000;
         w.step = 1;
         flatrank::ScoreOptions o;
         o.threads = 2;
         o.cancel = cancel;
         flatrank::windows(aln, example_splits(), w, o);
       }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.what);
    for (const bool before : {true, false}) {
      std::atomic<bool> cancel{before};
      auto set_at = std::chrono::steady_clock::now();
      std::thread setter([&cancel, &set_at, before] {
        if (before) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        set_at = std::chrono::steady_clock::now();
        cancel = true;
      });
      EXPECT_THROW(c.call(&cancel), flatrank::Cancelled);
      const auto stopped = std::chrono::steady_clock::now();
      setter.join();
      // The sanitizers' builds (those without an address-space limit) run
      // the work several times slower.
      const double limit = (before ? 0.5 : 1.0) * (kLimitAddressSpace ? 1 : 5);
      EXPECT_LT(std::chrono::duration<double>(stopped - set_at).count(), limit);
    }
  }
}

// A view of some taxa on a range of sites, and a copy of any sites, score
// as the alignment made of those rows.
// The parts of a run take every split once, in order, in shares that
// differ by at most one; as many parts as 2^58 (what --part reads) still
// end the last part at the last split.
TEST(Interface, PartsShareTheSplitsOnce) {
  const long huge = 1L << 58;
  const struct {
    long parts, count;
    std::vector<long> indices;
  } cases[] = {{3, 10, {1, 2, 3}}, {7, 3, {1, 2, 3, 4, 5, 6, 7}}, {1, 0, {1}},
               {huge, 119, {1, huge / 119, huge / 119 + 1, huge - 1, huge}}};
  for (const auto &c : cases) {
    long end = 0;
    for (const long k : c.indices) {
      const flatrank::SplitRange r = flatrank::part_splits(k, c.parts, c.count);
      EXPECT_LE(r.begin, r.end) << k << "/" << c.parts;
      EXPECT_LE(r.end - r.begin, c.count / c.parts + 1) << k << "/" << c.parts;
      if (k == 1 || c.parts < 10) {
        EXPECT_EQ(r.begin, end) << k << "/" << c.parts;
      }
      end = r.end;
    }
    EXPECT_EQ(end, c.count) << c.parts;
  }
  EXPECT_EQ(flatrank::part_splits(huge, huge, 119).begin, 118);
}

TEST(Interface, SubsetsScoreAsTheirRows) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const std::vector<std::string> rows = {"ACGTACGTTAGCAT", "ACGTACCTTAGCAA", "TCGAACGTTTGCAT",
                                         "TCGAAGGTTTGGAT", "ACGAAGGTTAGGCT"};
  const flatrank::Alignment aln = flatrank::Alignment::from_sequences(names, rows);
  const std::vector<int> taxa = {4, 0, 2, 3};
  std::vector<std::string> some_names, range_rows, site_rows;
  const std::vector<int> sites = {13, 2, 2, 7, 0, 9};
  for (const int t : taxa) {
    some_names.push_back(names[(size_t)t]);
    range_rows.push_back(rows[(size_t)t].substr(3, 9));
    std::string r;
    for (const int s : sites) r += rows[(size_t)t][(size_t)s];
    site_rows.push_back(r);
  }
  const flatrank::Alignment view = aln.subset(taxa, 3, 9), copy = aln.subset(taxa, sites);
  EXPECT_EQ(some_names, view.names());
  const flatrank::Stretch a(view), b(flatrank::Alignment::from_sequences(some_names, range_rows));
  const flatrank::Stretch c(copy), d(flatrank::Alignment::from_sequences(some_names, site_rows));
  for (const flatrank::Split &split : {flatrank::Split{0, 1}, flatrank::Split{1, 3}}) {
    EXPECT_EQ(b.score(split, 2), a.score(split, 2));
    EXPECT_EQ(d.score(split, 1), c.score(split, 1));
  }
  EXPECT_THROW(aln.subset({0, 0}, 0, 2), flatrank::Error);
  EXPECT_THROW(aln.subset({0}, 10, 5), flatrank::Error);
  // A view keeps what it views: its codes go only when it is the last to
  // hold them, and then the alignment it viewed goes with them.
  flatrank::Alignment alone = flatrank::Alignment::from_sequences(names, rows).subset(taxa, 3, 9);
  const double before = flatrank::Stretch(alone).score({0, 1}, 2);
  EXPECT_EQ(b.score({0, 1}, 2), before);
  flatrank::Alignment shared = alone;
  EXPECT_FALSE(alone.free_codes());
  shared = aln;
  EXPECT_TRUE(alone.free_codes());
  EXPECT_THROW(flatrank::Stretch{alone}, flatrank::Error);
}

// Memory that runs out, in the interface's own arrays or in the matrix
// library's, is an exception that the caller catches, never an exit.
TEST(Interface, MemoryThatRunsOutIsAnException) {
  if (!kLimitAddressSpace) GTEST_SKIP() << "the sanitizers need unlimited address space";
  // The alignment and its stretch are built before the limit is set, so that only the bootstrap
  // has to run short of memory.
  const flatrank::Alignment aln = flatrank::read_alignment(kExample + "infile");
  const flatrank::Stretch whole(aln);
  const Captured c = run_captured([&] {
    // The limit is 1 GiB, an eighth of what the scores need. It is set inside the captured run so
    // as not to bind the remaining tests, and status 3 marks a limit that could not be set.
    const rlimit as = {(rlim_t)1 << 30, (rlim_t)1 << 30};
    if (setrlimit(RLIMIT_AS, &as) != 0) exit(3);
    flatrank::BootstrapOptions b;
    b.replicates = 1 << 30;  // 8 GB of scores for one split
    try {
      flatrank::bootstrap_splits(whole, {{0, 1}}, b);
    } catch (const std::exception &) {
      printf("caught\n");
    }
  });
  // Both checks are needed: a library that ended the process would leave no "caught", and so would
  // a bootstrap that raised nothing.
  EXPECT_EQ(0, c.status);
  EXPECT_EQ("caught\n", c.out);
}

}  // namespace
