// Pieces of a run (--region for windows, --part for score) and merge: the
// pieces hold the windows or splits they should, their merge is the
// single run byte for byte, and merge refuses pieces that are not one
// run or do not cover it once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

// The example: 20000 sites, 8 taxa.
const std::vector<ScratchFile> &example_files() {
  // Built on the first call and shared by every test, so a test that changes an input takes a
  // copy. The splits file holds seven splits, which three parts cut into splits 1 to 2, 3 to 4 and
  // 5 to 7; nine parts leave some with none.
  static const std::vector<ScratchFile> files = {
      {"aln.fa", infile_as_fasta(source_file("example/infile"))},
      {"tree.nwk", source_file("example/tree.nwk")},
      {"splits", "t1 t2\nt3 t4\nt5 t6\nt7 t8\nt1 t2 t3 t4\nt1 t3\nt2 t5\n"}};
  // Callers get a reference to the one static list. It is const, so no test can alter the inputs
  // of the next.
  return files;
}

// A window is longer than the step, so windows overlap and one that starts in a region may end
// outside it: the window at 5701 belongs to the region 1-6000 but reaches site 6200. Regions
// therefore split the windows by their starts, not the sites.
const std::vector<std::string> kWindows = {"windows", "aln.fa",   "--tree", "tree.nwk",
                                           "--nni",   "--size",   "500",    "--step",
                                           "300",     "--threads", "2"};

// Takes args by value, so the shared lists such as kWindows stay as they are and calls can be
// chained.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs args with --prefix prefix on the example and returns its outputs.
RunResult run_piece(std::vector<std::string> args, const std::string &prefix,
                    const std::vector<ScratchFile> &inputs = example_files()) {
  // Each run needs a prefix of its own: the outputs of several runs are later put in one
  // directory, where equal names would clash.
  args.insert(args.end(), {"--prefix", prefix});
  return flatrank_test::run_program(args, inputs);
}

// The inputs plus every output of the runs, for a merge in one directory.
std::vector<ScratchFile> with_outputs(const std::vector<RunResult> &runs) {
  // The inputs are taken once from here, since the files of each run hold them again beside its
  // outputs.
  std::vector<ScratchFile> files = example_files();
  // An output is told from an input by its name: splits has no dot, the alignment starts with aln,
  // and the tree is named in full. A piece's prefix must therefore not start with aln, or its
  // files would be dropped here.
  for (const RunResult &r : runs)
    for (const auto &f : r.files)
      if (f.first.find('.') != std::string::npos && f.first.rfind("aln", 0) != 0 &&
          f.first != "tree.nwk")
        files.push_back({f.first, f.second});
  return files;
}

// Returns the whole line, key included and newline left out, or an empty string when the key is
// absent. The newline before the key and the colon after it make the match exact: "time" does not
// find "merge time", nor "scores" the line "scores.tsv digest". The very first line of a log is
// not found.
std::string log_line(const std::string &log, const std::string &key) {
  const size_t at = log.find("\n" + key + ": ");
  return at == std::string::npos ? "" : log.substr(at + 1, log.find('\n', at + 1) - at - 1);
}

// The log's lines on the edges ("edge 3: ...", "edge 3 quartets: ..."), in order.
std::string edge_lines(const std::string &log) {
  std::string out;
  // The blank after "edge" keeps out the summary lines that begin with "edges". Stepping at by one
  // moves the search past the newline just matched; without it the same line would be found
  // forever.
  for (size_t at = 0; (at = log.find("\nedge ", at)) != std::string::npos; at++)
    out += log.substr(at + 1, log.find('\n', at + 1) - at);
  return out;
}

// The log with its line for key replaced by line (removed when empty).
std::string with_line(std::string log, const std::string &key, const std::string &line) {
  // The key must be in the log, because its old line is what the replacement is placed by.
  const std::string old = log_line(log, key);
  // Searched with a newline at both ends so that only a full line matches; adding 1 steps over the
  // newline that belongs to the line before.
  const size_t at = log.find("\n" + old + "\n") + 1;
  // The old line goes together with its newline, so removing it leaves no blank line behind.
  log.replace(at, old.size() + 1, line.empty() ? "" : line + "\n");
  return log;
}

// The digest that a log records of a table: FNV-1a over its bytes.
std::string digest_of(const std::string &table) {
  // Worked out here apart from the program, so the tests check the recorded digest and do not just
  // repeat it. An empty table gives this starting value itself, cbf29ce484222325 in hex.
  unsigned long long h = 14695981039346656037ull;
  // The bytes are read as unsigned, since a negative char would be sign-extended and change the
  // upper bits of h. The product wraps modulo 2^64, as the 64-bit hash requires.
  for (const unsigned char c : table) h = (h ^ c) * 1099511628211ull;
  char text[32];
  // Padded with zeros to 16 digits, so a digest with leading zeros still equals the log's text.
  snprintf(text, sizeof text, "%016llx", h);
  return text;
}

// A log that records the digest of table as its scores table.
std::string log_of_table(const std::string &log, const std::string &table) {
  // Lets a test change a table and still get past merge's digest check, to reach the checks that
  // come after it.
  return with_line(log, "scores.tsv digest", "scores.tsv digest: " + digest_of(table));
}

// Returns the first file of that name, or null if there is none. The pointer goes into the vector,
// so it must be used before anything is added to files.
ScratchFile *file_named(std::vector<ScratchFile> *files, const std::string &name) {
  for (ScratchFile &f : *files)
    if (f.name == name) return &f;
  return nullptr;
}

// Both ends of a region count: 2-300 holds nothing because the starts around it are 1 and 301,
// while 2-301 holds 301. A region with no window, even one wholly past the last site, is a valid
// run with an empty table and not an error.
TEST(Pieces, ARegionHoldsTheWindowsThatStartInIt) {
  // Windows of 500 sites every 300: starts 1, 301, ..., 19501.
  const struct {
    const char *region;
    std::vector<std::string> starts;
  } cases[] = {
      {"1-1", {"1"}},       {"2-300", {}},       {"2-301", {"301"}},
      {"300-902", {"301", "601", "901"}},        {"19501-99999", {"19501"}},
      {"19502-20000", {}},  {"30000-40000", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.region);
    std::vector<std::string> args = kWindows;
    args.insert(args.end(), {"--region", c.region});
    const RunResult r = run_piece(args, "p");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(column(parse_tsv(output(r, "p.scores.tsv")), "start"), c.starts);
    // The region is logged as it was given: 19501-99999 is not cut down to the 20000 sites.
    EXPECT_EQ(log_line(output(r, "p.log"), "region"), std::string("region: ") + c.region);
    // The count is that of the piece, not of the 66 windows of the whole run.
    EXPECT_EQ(log_line(output(r, "p.log"), "windows"),
              "windows: " + std::to_string(c.starts.size()));
  }
}

// Each case runs the command once whole and once per piece, merges the pieces in a directory
// without the whole run's files, and compares the tables as text. A number that differs in its
// last printed digit is a failure.
TEST(Pieces, MergedPiecesAreTheSingleRun) {
  const std::vector<std::string> score_splits = {"score", "aln.fa", "--splits", "splits"};
  const std::vector<std::string> score_tree = {"score", "aln.fa", "--tree", "tree.nwk"};
  const struct {
    const char *name;
    std::vector<std::string> args;
    const char *option;
    // Values for option, in the order of the run; together they must cover every window or split
    // exactly once.
    std::vector<std::string> pieces;
  } cases[] = {
      {"windows in three", kWindows, "--region", {"1-6000", "6001-12000", "12001-20000"}},
      {"windows with an empty piece and a piece past the end",
       kWindows,
       "--region",
       {"1-1", "2-300", "301-15000", "15001-90000"}},
      {"splits in one part", score_splits, "--part", {"1/1"}},
      {"splits in three parts", score_splits, "--part", {"1/3", "2/3", "3/3"}},
      {"more parts than splits", score_splits, "--part",
       {"1/9", "2/9", "3/9", "4/9", "5/9", "6/9", "7/9", "8/9", "9/9"}},
      {"tree splits in two parts", score_tree, "--part", {"1/2", "2/2"}},
      // A piece draws each stretch's replicates as the whole run does.
      {"bootstrapped windows in blocks, in two",
       with(kWindows, {"--bootstrap", "5", "--block", "20", "--seed", "3"}), "--region",
       {"1-9000", "9001-20000"}},
      {"bootstrapped splits in two parts", with(score_splits, {"--bootstrap", "5"}), "--part",
       {"1/2", "2/2"}},
      // Each edge's tally of the quartets around it is counted again too.
      {"windows with the quartets around the edges, in two",
       with(kWindows, {"--statistic", "robust"}), "--region", {"1-9000", "9001-20000"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult whole = run_piece(c.args, "whole");
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<RunResult> runs;
    std::vector<std::string> merge = {"merge"};
    // Given to merge last piece first: merge orders them itself.
    for (size_t i = c.pieces.size(); i-- > 0;) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {c.option, c.pieces[i]});
      // The number in the prefix is the place of the piece in the run, so the names given to merge
      // run backwards.
      runs.push_back(run_piece(args, "piece" + std::to_string(i)));
      ASSERT_EQ(runs.back().status, 0) << runs.back().err;
      // The scored tree needs every edge: a part writes none.
      EXPECT_EQ(output(runs.back(), "piece" + std::to_string(i) + ".scored.nwk"), "");
      merge.push_back("piece" + std::to_string(i));
    }
    merge.insert(merge.end(), {"--prefix", "merged"});
    const RunResult m = flatrank_test::run_program(merge, with_outputs(runs));
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(output(m, "merged.scores.tsv"), output(whole, "whole.scores.tsv"));
    EXPECT_EQ(output(m, "merged.splits.tsv"), output(whole, "whole.splits.tsv"));
    const std::string log = output(m, "merged.log"), whole_log = output(whole, "whole.log");
    // Only lines that do not depend on how the work was cut are compared; times, for one, differ
    // between runs. A key that neither log has compares as two empty strings.
    for (const char *key : {"windows", "windows scored", "scores", "rank", "alignment digest"})
      EXPECT_EQ(log_line(log, key), log_line(whole_log, key)) << key;
    // The edge lines sum up all windows, so they match only if merge works them out over the
    // joined pieces.
    EXPECT_EQ(edge_lines(log), edge_lines(whole_log));
  }
}

TEST(Pieces, MergeRefusesPiecesThatAreNotOneWholeRun) {
  const std::vector<std::string> parts = {"score", "aln.fa", "--splits", "splits"};
  std::vector<ScratchFile> other = example_files();
  // The newline found is the one that ends the first header line, so 5 past it is the fifth
  // character of the first sequence. The copy alone changes, and with it the alignment digest.
  other[0].content[other[0].content.find('\n') + 5] ^= 1;  // one base of t1 changed
  // The windows start at 1 to 5701 in a, 6001 to 11701 in b and 12001 to 19501 in c; ab holds 5101
  // to 8701, so it shares 5101 to 5701 with a. The order matters below, where s3 is taken as
  // runs[8].
  const std::vector<RunResult> runs = {
      run_piece(with(kWindows, {"--region", "1-6000"}), "a"),
      run_piece(with(kWindows, {"--region", "6001-12000"}), "b"),
      run_piece(with(kWindows, {"--region", "12001-20000"}), "c"),
      run_piece(with(kWindows, {"--region", "5000-9000"}), "ab"),
      run_piece(with(kWindows, {"--region", "6001-12000", "--rank", "3"}), "b3"),
      run_piece(with(kWindows, {"--region", "6001-12000"}), "bother", other),
      run_piece(with(parts, {"--part", "1/3"}), "s1"),
      run_piece(with(parts, {"--part", "2/3"}), "s2"),
      run_piece(with(parts, {"--part", "3/3"}), "s3"),
      run_piece(with(parts, {"--part", "2/4"}), "s24"),
  };
  // Each piece is a good run by itself, so a refusal below can only come from putting them
  // together.
  for (const RunResult &r : runs) ASSERT_EQ(r.status, 0) << r.err;
  std::vector<ScratchFile> files = with_outputs(runs);
  // A piece whose table lost its last row.
  for (ScratchFile &f : files)
    if (f.name == "s3.scores.tsv") {
      // The file is renamed in place, which takes s3's own table out of files until it is added
      // again below.
      f.name = "cut.scores.tsv";
      // Starting at size - 2 skips the newline that ends the table and finds the one before the
      // last row. That one is kept, so three rows become two and the text still ends in a newline.
      f.content.erase(f.content.rfind('\n', f.content.size() - 2) + 1);
    }
  // The cut piece needs a log and a splits table under its own name. The inner loop walks a fresh
  // list, so adding to files does not disturb it.
  for (const char *suffix : {".log", ".splits.tsv"})
    for (const ScratchFile &f : with_outputs(runs))
      if (f.name == std::string("s3") + suffix) files.push_back({"cut" + std::string(suffix), f.content});
  ScratchFile *const cut_log = file_named(&files, "cut.log");
  // With the old digest merge would refuse the table as changed, and the count of rows would not
  // be tested. This comes before files grows again, while cut_log still points into it.
  cut_log->content = log_of_table(cut_log->content, file_named(&files, "cut.scores.tsv")->content);
  files.push_back({"s3.scores.tsv", output(runs[8], "s3.scores.tsv")});
  files.push_back({"notalog.log", "just text\n"});
  // The table is there so that the fault merge reports is the log's text and not a lacking file.
  files.push_back({"notalog.scores.tsv", "start\n"});

  // A case may break more than one rule: a, ab and c overlap and also leave 9001 to 11701 unheld.
  // The message then fixes which fault is reported.
  const struct {
    std::vector<std::string> pieces;
    const char *message;
  } cases[] = {
      {{"a", "ab", "c"}, "pieces a and ab both hold the windows at sites 5101 to 5701"},
      {{"a", "c"}, "no piece holds the windows at sites 6001 to 11701 (between pieces a and c)"},
      {{"b", "c"}, "no piece holds the windows at sites 1 to 5701 (before piece b)"},
      {{"a", "b"}, "no piece holds the windows at sites 12001 to 19501 (after piece b)"},
      {{"a", "b3", "c"}, "pieces a and b3 are not of one run: they differ in 'rank' ('4' and '3')"},
      {{"a", "bother", "c"}, "pieces a and bother are not of one run: they differ in 'alignment digest'"},
      {{"a", "s2"}, "pieces a and s2 are not of one run: they differ in 'subcommand'"},
      {{"s1", "s3"}, "no piece holds splits 3 to 4 (between pieces s1 and s3)"},
      {{"s1", "s2", "s2", "s3"}, "pieces s2 and s2 both hold splits 3 to 4"},
      {{"s1", "s24", "s3"}, "pieces s1 and s24 cut the splits into 3 and 4 parts"},
      {{"s1", "s2", "cut"}, "cut.scores.tsv holds 2 rows, but its piece holds 3"},
      {{"a", "missing"}, "missing.log: No such file or directory"},
      {{"notalog"}, "notalog.log: line 'just text' is not 'name: value'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.pieces.begin(), c.pieces.end());
    // No prefix is given, so any outputs would have the default name flatrank, which the checks
    // below look for.
    const RunResult r = flatrank_test::run_program(args, files);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("flatrank merge: ") + c.message), std::string::npos) << r.err;
    EXPECT_EQ(output(r, "flatrank.scores.tsv"), "");
    EXPECT_EQ(output(r, "flatrank.log"), "");
  }
}

// A piece may be named by its prefix or by any of its files; the merged
// log records each piece's own time and their sum as the run's.
TEST(Pieces, MergeTakesAnyFileOfAPiece) {
  const std::vector<std::string> regions = {"1-6000", "6001-12000", "12001-20000"};
  const RunResult whole = run_piece(kWindows, "whole");
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<RunResult> runs;
  for (size_t i = 0; i < regions.size(); i++) {
    runs.push_back(run_piece(with(kWindows, {"--region", regions[i]}), "p" + std::to_string(i)));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  // The three pieces are named by their table, their log and their splits table in turn.
  const RunResult m = flatrank_test::run_program(
      {"merge", "p0.scores.tsv", "p1.log", "p2.splits.tsv", "--prefix", "merged"},
      with_outputs(runs));
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(output(m, "merged.scores.tsv"), output(whole, "whole.scores.tsv"));
  const std::string log = output(m, "merged.log");
  // The suffixes are gone: merge lists the pieces by prefix, whichever file named them.
  EXPECT_EQ(log_line(log, "pieces"), "pieces: p0 p1 p2");
  std::string times = "piece times: ";
  double sum = 0;
  for (size_t i = 0; i < runs.size(); i++) {
    const std::string own = log_line(output(runs[i], "p" + std::to_string(i) + ".log"), "time");
    // Dropping the 6 characters of "time: " leaves the number and its unit, which the merged log
    // must repeat as they stand. atof below stops at the blank before the unit.
    times += (i ? ", p" : "p") + std::to_string(i) + " " + own.substr(6);
    sum += atof(own.substr(6).c_str());
  }
  EXPECT_EQ(log_line(log, "piece times"), times);
  char total[64];
  snprintf(total, sizeof total, "time: %.3f s", sum);
  // Compared with a tolerance of 0.0015 because the times are rounded when printed, and a sum of
  // rounded times can be slightly off.
  EXPECT_NEAR(atof(log_line(log, "time").substr(6).c_str()), sum, 0.0015) << total;
  // The time merge itself took has its own line and is not part of the sum.
  EXPECT_NE(log_line(log, "merge time"), "");
  EXPECT_EQ(log_line(log, "scores.tsv digest"),
            "scores.tsv digest: " + digest_of(output(m, "merged.scores.tsv")));
}

// A piece changed after its run is refused, naming the piece and the row:
// a table that its log's digest does not match, and, where the digest was
// made to match, rows of the wrong number of cells or of cells that are
// neither numbers nor NA.
TEST(Pieces, MergeRefusesTamperedPieces) {
  const std::vector<std::string> regions = {"1-9000", "9001-20000"};
  std::vector<RunResult> runs;
  for (size_t i = 0; i < regions.size(); i++) {
    runs.push_back(run_piece(with(kWindows, {"--region", regions[i]}), "p" + std::to_string(i)));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  const std::string table = output(runs[1], "p1.scores.tsv");
  const std::string log = output(runs[1], "p1.log");
  // The inner search finds the end of the header, the outer one the end of row 1, so row2 is where
  // the second row of data begins. Merge's messages count rows the same way, without the header.
  const size_t row2 = table.find('\n', table.find('\n') + 1) + 1;
  const size_t last_score = table.rfind('\t') + 1;
  std::string digit = table;
  // A 1 becomes 2 and anything else becomes 1, so the text is sure to change: 0.0123 would become
  // 0.0223. Its length and cells stay valid, which leaves only the digest to show it.
  digit[last_score + 3] = digit[last_score + 3] == '1' ? '2' : '1';
  std::string extra = table;
  // Put before the newline that ends row 2, so that row alone gets one cell more than the header.
  extra.insert(table.find('\n', row2), "\t0.5");
  std::string junk = table;
  // Replaces the first cell up to its tab, so the row keeps its number of cells and only the
  // content is wrong.
  junk.replace(row2, table.find('\t', row2) - row2, "junk");
  const struct {
    const char *what;
    // An empty splits leaves the piece's splits table as the run wrote it; table and log are
    // written in each case, changed or not.
    std::string table, splits, log;
    std::string message;
  } cases[] = {
      {"a digit changed", digit, "", log,
       "p1.scores.tsv does not match its log: it was changed after its run (p1.log records "
       "scores.tsv digest '" + digest_of(table) + "', the file has '" + digest_of(digit) + "')"},
      {"a split column renamed", table, "column\ttaxa\n", log, "p1.splits.tsv does not match its log"},
      {"a cell too many", extra, "", log_of_table(log, extra),
       "p1.scores.tsv: row 2 has " + std::to_string(parse_tsv(table)[1].size() + 1) +
           " cells, but the header has " + std::to_string(parse_tsv(table)[0].size())},
      {"a cell of junk", junk, "", log_of_table(log, junk),
       "p1.scores.tsv: row 2: 'junk' in column 'start' is neither a number nor NA"},
      {"no digest", table, "", with_line(log, "scores.tsv digest", ""),
       "p1.log records no 'scores.tsv digest': it is not the log of a piece that this flatrank "
       "wrote"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so one change does not carry over into the next.
    std::vector<ScratchFile> files = with_outputs(runs);
    file_named(&files, "p1.scores.tsv")->content = c.table;
    file_named(&files, "p1.log")->content = c.log;
    if (!c.splits.empty()) file_named(&files, "p1.splits.tsv")->content = c.splits;
    const RunResult r = flatrank_test::run_program({"merge", "p0", "p1"}, files);
    EXPECT_EQ(r.status, 1);
    // The message must be the first thing on stderr, not just somewhere in it.
    EXPECT_EQ(r.err.rfind("flatrank merge: " + c.message, 0), 0u) << r.err;
    // The files of a run include its inputs, so an equal count means that nothing was added.
    EXPECT_EQ(r.files.size(), files.size()) << "merge left an output";
  }
}

// The ends of a region and the number of a part count from 1, in order and within range. The last
// two cases have well-formed values and are refused for their company: --part with --nni, and
// --region given to score.
TEST(Pieces, BadRegionsAndPartsAreRefused) {
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"windows", "aln.fa", "--splits", "splits", "--size", "500", "--region", "0-100"}},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "500", "--region", "200-100"}},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "500", "--region", "100"}},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "500", "--region", "1-2-3"}},
      {{"score", "aln.fa", "--splits", "splits", "--part", "0/3"}},
      {{"score", "aln.fa", "--splits", "splits", "--part", "4/3"}},
      {{"score", "aln.fa", "--splits", "splits", "--part", "1/x"}},
      {{"score", "aln.fa", "--tree", "tree.nwk", "--nni", "--part", "1/2"}},
      {{"score", "aln.fa", "--splits", "splits", "--region", "1-100"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = flatrank_test::run_program(c.args, example_files());
    // Any failing status will do here, and the message is only required to exist; its words are
    // not fixed by this test.
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.files.size(), example_files().size());
  }
}

}  // namespace
