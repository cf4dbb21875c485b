// flatrank tree: the simulated tree recovered through the program and read
// back by score and windows; support labels only when bootstrapped; the
// same outputs on any number of threads; the log; refused input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

using Side = std::set<std::string>;

// Simulated along ((t1,t2),((t3,t4),((t5,t6),(t7,t8)))) with 400 sites.
std::string balanced8() { return infile_as_fasta(source_file("tests/tree/data/balanced8.infile")); }

// Each split is named by its side without t1, so a side has one spelling whichever half a table
// lists; {t1,t2} appears as t3 to t8. An unrooted tree of 8 taxa has 8 - 3 = 5 inner edges, hence
// five entries.
const std::set<Side> kBalanced8Splits = {{"t3", "t4"},
                                         {"t5", "t6"},
                                         {"t7", "t8"},
                                         {"t5", "t6", "t7", "t8"},
                                         {"t3", "t4", "t5", "t6", "t7", "t8"}};

// The options go after the subcommand and the alignment's name; the alignment is the sole input
// file, so an option that names another file needs run_tree_with instead.
RunResult run_tree(const std::vector<std::string> &options) {
  std::vector<std::string> args = {"tree", "aln.fa"};
  args.insert(args.end(), options.begin(), options.end());
  return flatrank_test::run_program(args, {{"aln.fa", balanced8()}});
}

// The side of a split without t1, from a "taxa" cell of the scores table.
Side side_without_t1(const std::string &cell) {
  // Splits the cell at its commas, then takes the complement if the side holds t1. "t3,t4" comes
  // back as it is; "t1,t2" becomes t3 to t8.
  Side side, all;
  size_t start = 0;
  // The bound includes cell.size() and the missing comma is clamped to it, so the last name is
  // taken like the others. For "t3,t4" start goes 0, 3, 6 and the loop ends; an empty cell would
  // yield one empty name.
  while (start <= cell.size()) {
    const size_t comma = std::min(cell.find(',', start), cell.size());
    side.insert(cell.substr(start, comma - start));
    start = comma + 1;
  }
  if (!side.count("t1")) return side;
  // The complement is taken among t1 to t8, so this helper fits tables of the balanced8 taxa and
  // no others.
  for (int i = 1; i <= 8; i++) all.insert("t" + std::to_string(i));
  Side rest;
  for (const std::string &t : all)
    if (!side.count(t)) rest.insert(t);
  return rest;
}

// Support labels of a Newick text: what follows each ')' up to the next
// ',', ')' or ';'.
std::vector<std::string> labels_of(const std::string &newick) {
  std::vector<std::string> labels;
  // Labels come in the order the groups close, so the root's is last: "((A,B)0.90,C);" gives
  // "0.90" and then "". A branch length after ')' would be kept as part of the label, since ':'
  // does not end it.
  for (size_t at = newick.find(')'); at != std::string::npos; at = newick.find(')', at + 1)) {
    // With no delimiter left, end is npos and the length stays huge; substr cuts it at the end of
    // the text.
    const size_t end = newick.find_first_of(",);", at + 1);
    labels.push_back(newick.substr(at + 1, end - at - 1));
  }
  return labels;
}

// Takes the written tree through both readers: score must list exactly the five simulated splits,
// and windows must accept the same text.
TEST(TreeCommand, RecoversTheTreeThatScoreAndWindowsReadBack) {
  const RunResult r = run_tree({});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tree = output(r, "flatrank.tree.nwk");
  ASSERT_FALSE(tree.empty());
  // Position 0 means that standard error opens with the tree, and the text compared is the whole
  // file, its line end included.
  EXPECT_EQ(r.err.find("tree: " + tree), 0u) << r.err;

  const RunResult scored =
      flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk", "--nni"},
                                 {{"aln.fa", balanced8()}, {"tree.nwk", tree}});
  ASSERT_EQ(scored.status, 0) << scored.err;
  const Table t = parse_tsv(output(scored, "flatrank.scores.tsv"));
  std::set<Side> splits;
  const std::vector<std::string> taxa = column(t, "taxa"), roles = column(t, "role");
  // With --nni the table also holds rows for the interchanges, which are not splits of this tree;
  // only rows of role "tree" may enter the set.
  for (size_t i = 0; i < taxa.size(); i++)
    if (roles[i] == "tree") splits.insert(side_without_t1(taxa[i]));
  EXPECT_EQ(splits, kBalanced8Splits);

  const RunResult windows =
      flatrank_test::run_program({"windows", "aln.fa", "--tree", "tree.nwk", "--size", "200"},
                                 {{"aln.fa", balanced8()}, {"tree.nwk", tree}});
  ASSERT_EQ(windows.status, 0) << windows.err;
  // The header and two rows: 400 sites hold two windows of 200.
  EXPECT_EQ(parse_tsv(output(windows, "flatrank.scores.tsv")).size(), 1u + 2u);
}

TEST(TreeCommand, SupportLabelsAndTheSameOutputsOnAnyNumberOfThreads) {
  struct Case {
    std::vector<std::string> options;
    bool labelled;
  };
  // The cases with and without --threads stand in pairs, and the first of each pair supplies the
  // tree that the other must repeat.
  const Case cases[] = {
      {{}, false},
      {{"--threads", "3"}, false},
      {{"--bootstrap", "10", "--seed", "5"}, true},
      {{"--bootstrap", "10", "--seed", "5", "--threads", "4"}, true},
  };
  std::string plain, bootstrapped;
  for (const Case &c : cases) {
    std::string trace;
    for (const std::string &o : c.options) trace += o + " ";
    SCOPED_TRACE(trace);
    const RunResult r = run_tree(c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tree = output(r, "flatrank.tree.nwk");
    const std::vector<std::string> labels = labels_of(tree);
    // Each ')' closes one group. Eight leaves under a root of three children make six groups, so a
    // root written with two children would fail here with seven.
    ASSERT_EQ(labels.size(), 5u + 1u) << tree;  // five internal edges and the root
    EXPECT_EQ(labels.back(), "") << "the root has no edge";
    for (size_t i = 0; i + 1 < labels.size(); i++) {
      if (!c.labelled) {
        EXPECT_EQ(labels[i], "") << tree;
        continue;
      }
      // atof gives 0 for text that is not a number, so a missing or malformed label fails the
      // lower bound below.
      const double support = atof(labels[i].c_str());
      EXPECT_EQ(labels[i].size(), 4u) << tree;  // "0.90"
      EXPECT_GE(support, 0.5) << tree;          // 400 sites along clear branches
      EXPECT_LE(support, 1.0) << tree;
    }
    // Labelled and plain trees differ in text, so each kind has its own reference; an empty
    // reference means that this is the first run of its kind.
    std::string *const first = c.labelled ? &bootstrapped : &plain;
    if (first->empty())
      *first = tree;
    else
      EXPECT_EQ(tree, *first);
  }
}

// balanced8 with t9 a copy of t3, t10 and t11 copies of t7 (where t7 has
// a '?', t10 has a gap and t11 an N) and t12 a copy of t5 with one base
// made N.
std::string with_identical_sequences() {
  // Reads balanced8 into one row per name, joining sequences that span lines, then edits and
  // copies rows. The edits rest on fixed 0-based positions, 20 and 40, which the rows must reach.
  std::istringstream in(balanced8());
  std::string fasta, name, line;
  std::map<std::string, std::string> row;
  while (std::getline(in, line)) {
    if (line[0] == '>') {
      name = line.substr(1);
      continue;
    }
    row[name] += line;
  }
  // This must come before the copies: t10 and t11 then differ from t7 at this site alone, where
  // each of the three has a different sign for an unknown base.
  row["t7"][20] = '?';
  std::string t10 = row["t7"], t11 = row["t7"], t12 = row["t5"];
  t10[20] = '-';
  t11[20] = 'N';
  t12[40] = 'N';
  row["t9"] = row["t3"];
  row["t10"] = t10;
  row["t11"] = t11;
  row["t12"] = t12;
  // Written by number, not in the map's order, where "t10" sorts before "t7". The expected log
  // names t3 and t7 as the first of their groups, which needs them ahead of their copies in the
  // file.
  for (int t = 1; t <= 12; t++) {
    const std::string n = "t" + std::to_string(t);
    fasta += ">" + n + "\n" + row[n] + "\n";
  }
  return fasta;
}

// Checks how copies return to the tree, how the log counts them, and that score can read the
// result, for several placings of the root.
TEST(TreeCommand, IdenticalSequencesRestoredAsCherriesOfZeroLength) {
  const std::string fasta = with_identical_sequences();
  struct Case {
    std::vector<std::string> options;
    std::string starts;  // of the written tree
  };
  // The outgroups are a whole group of identical sequences, a pair of distinct ones, and t9 alone,
  // a copy that was left out of the quartets. Without an outgroup only the opening parenthesis is
  // fixed.
  const Case cases[] = {
      {{"--bootstrap", "10"}, "("},
      {{"--bootstrap", "10", "--outgroup", "t7,t10,t11"}, "((t7:0,(t10:0,t11:0):0),"},
      {{"--outgroup", "t1,t2"}, "((t1,t2),"},
      {{"--outgroup", "t9"}, "(t9:0,"},
  };
  for (const Case &c : cases) {
    // Each case needs at least one option, as back() and options[0] below read the list unchecked.
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = {"tree", "aln.fa"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = flatrank_test::run_program(args, {{"aln.fa", fasta}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tree = output(r, "flatrank.tree.nwk"), log = output(r, "flatrank.log");
    EXPECT_EQ(tree.rfind(c.starts, 0), 0u) << tree;
    // The identical ones as cherries of zero length; t12 differs where it
    // has an N, so it stays a leaf of its own.
    const bool boot = c.options[0] == "--bootstrap";
    for (const char *part : {"t3:0", "t9:0", "t7:0", "(t10:0,t11:0):0"})
      EXPECT_NE(tree.find(part), std::string::npos) << part << " in " << tree;
    EXPECT_EQ(tree.find("t12:"), std::string::npos) << tree;
    // t9, t10 and t11 are the three left out, which leaves 9 of the 12 taxa; t12 is not named
    // because its N sets it apart from t5.
    EXPECT_NE(log.find("identical sequences: 3 of 12 taxa left out of the quartets and restored "
                       "beside their first as cherries of zero length: t3 = t9; t7 = t10 = t11\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("quartets possible: 126\n"), std::string::npos) << log;  // of 9
    // A pair such as t3 and t9 has no inner edge within it; the three of t7's group have one,
    // above (t10,t11).
    EXPECT_NE(log.find("edges among identical sequences, not scored by score --nni: 1\n"),
              std::string::npos)
        << log;
    // Each group's own edge is in every replicate; the one inside a group
    // has no support, being of zero length.
    if (boot) {
      // ":0)" ends a group whose last leaf is of zero length, so what follows is that group's
      // support: 1.00 must occur, and nothing that begins with "0." may.
      EXPECT_NE(tree.find(":0)1.00"), std::string::npos) << tree;
      EXPECT_EQ(tree.find(":0)0."), std::string::npos) << tree;
      EXPECT_EQ(r.err.find("support nan"), std::string::npos) << r.err;
    }
    // score reads the tree back, interchanges and all.
    const RunResult scored =
        flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk", "--nni"},
                                   {{"aln.fa", fasta}, {"tree.nwk", tree}});
    ASSERT_EQ(scored.status, 0) << scored.err;
    // Twelve leaves give 12 - 3 = 9 inner edges, each with three rows, the tree's split and its
    // two interchanges, below one header line.
    EXPECT_EQ(parse_tsv(output(scored, "flatrank.scores.tsv")).size(), 1u + 9u * 3u);
  }
}

// Runs the verdict on a tree that fits the data and on one that does not, through tree, score and
// windows.
TEST(TreeCommand, VerdictOnStandardErrorNamesTheContradictedEdges) {
  // The tree of the data: no edge contradicted, and the note on 400 sites.
  const RunResult r = run_tree({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("verdict: 0 of 5 edges contradicted by the data\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("verdict: the median quartet used 400 sites; on alignments this short the "
                       "quartet tree is a fast first estimate"),
            std::string::npos)
      << r.err;
  // A tree that swaps t2 and t3: score --nni names the edges it breaks.
  const std::string wrong = "((t1,t3),((t2,t4),((t5,t6),(t7,t8))));\n";
  // Swapping t2 and t3 replaces the splits {t1,t2} and {t3,t4} by {t1,t3} and {t2,t4}. The three
  // splits among t5 to t8 are untouched, hence 2 of 5.
  const RunResult scored =
      flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk", "--nni"},
                                 {{"aln.fa", balanced8()}, {"tree.nwk", wrong}});
  ASSERT_EQ(scored.status, 0) << scored.err;
  EXPECT_NE(scored.err.find("verdict: 2 of 5 edges contradicted by the data\n"), std::string::npos)
      << scored.err;
  // The text stops after the minus sign: the margin must be negative, but its size is left open.
  EXPECT_NE(scored.err.find("(t2,t4): margin -"), std::string::npos) << scored.err;
  EXPECT_NE(scored.err.find("(t1,t3): margin -"), std::string::npos) << scored.err;
  const RunResult windows = flatrank_test::run_program(
      {"windows", "aln.fa", "--tree", "tree.nwk", "--nni", "--size", "200"},
      {{"aln.fa", balanced8()}, {"tree.nwk", wrong}});
  ASSERT_EQ(windows.status, 0) << windows.err;
  // A split contradicted over all 400 sites may still win in a part of them; here it takes one of
  // the two windows of 200.
  EXPECT_NE(windows.err.find("(t2,t4): the tree split wins 1 of 2 windows"), std::string::npos)
      << windows.err;
}

TEST(TreeCommand, LogSaysWhatWasEvaluated) {
  struct Case {
    std::vector<std::string> options;
    // Looked up as substrings of the log. An entry ending in a newline fixes the whole value, so
    // "rank: 4\n" does not accept 40; one without it, such as "0.9", fixes only the beginning.
    std::vector<std::string> lines;
  };
  // Eight taxa have 70 quartets. Asking for 40 makes a draw, while asking for 500 exceeds what
  // exists and evaluates all 70 without one.
  const Case cases[] = {
      {{},
       {"subcommand: tree\n", "rank: 4\n", "quartets: auto\n", "seed: 1\n", "bootstrap: 0\n",
        "taxa: 8\n", "gap-free sites: 400\n", "quartets possible: 70\n", "quartets evaluated: 70\n",
        "quartets agreeing with the tree: 0.9", "search: 4 starts", "\nstart 4: ",
        "quartet weight of the tree: ", "quartet weight of the best alternative: ", "\ntime: "}},
      {{"--quartets", "40", "--seed", "9", "--rank", "3"},
       {"rank: 3\n", "quartets: 40\n", "seed: 9\n", "quartets evaluated: 40\n",
        "quartets drawn: 40 of 70 with seed 9, as --quartets asked\n"}},
      {{"--quartets", "500"}, {"quartets evaluated: 70\n"}},
  };
  for (const Case &c : cases) {
    const RunResult r = run_tree(c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = output(r, "flatrank.log");
    for (const std::string &line : c.lines)
      EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // The number of options stands in for "a draw took place": only the case with --quartets 40
    // has more than two. A new case with three or more options must draw as well, or this
    // condition has to change.
    EXPECT_EQ(log.find("quartets drawn") != std::string::npos, c.options.size() > 2) << log;
  }
}

// Like run_tree, with further input files beside the alignment. Those files must not include
// another aln.fa, since that name is already taken by balanced8.
RunResult run_tree_with(const std::vector<std::string> &options,
                        const std::vector<flatrank_test::ScratchFile> &files) {
  std::vector<std::string> args = {"tree", "aln.fa"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<flatrank_test::ScratchFile> all = {{"aln.fa", balanced8()}};
  all.insert(all.end(), files.begin(), files.end());
  return flatrank_test::run_program(args, all);
}

// Eight loci of 50 sites.
std::string eight_loci() {
  // Ranges are 1-based and inclusive: gene1 is 1-50 and gene8 is 351-400. Together they cover all
  // 400 sites, which matters because tree refuses an alignment with a site in no locus.
  std::string text;
  for (int k = 0; k < 8; k++)
    text += "DNA, gene" + std::to_string(k + 1) + " = " + std::to_string(50 * k + 1) + "-" +
            std::to_string(50 * k + 50) + "\n";
  return text;
}

TEST(TreeCommand, BlocksLociAndWeightsKeepTheTree) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> lines;  // in the log
    bool labelled;
    bool keeps_tree;  // the scaled flattening needs more than 400 sites
  };
  // Only the tree's text and the log are checked for the scaled flattenings; the other cases must
  // also give back the five simulated splits.
  const Case cases[] = {
      {{"--bootstrap", "10", "--block", "40"}, {"bootstrap: 10\n", "block: 40\n"}, true, true},
      {{"--bootstrap", "10", "--loci", "loci.txt"},
       {"loci: loci.txt\n", "loci read: 8\n"},
       true,
       true},
      {{"--weight", "z", "--loci", "loci.txt"}, {"quartet weight: z\n"}, false, true},
      {{"--flattening", "scaled"}, {"quartet flattenings: scaled\n"}, false, false},
      {{},
       {"sites used by the median quartet: 400 of 400\n",
        "edges with a negative margin in score --nni (rank 4): "},
       false,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.empty() ? "defaults" : c.options[0]);
    // The loci file is there in every case, but only the options that name it put it to use.
    const RunResult r = run_tree_with(c.options, {{"loci.txt", eight_loci()}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = output(r, "flatrank.log");
    for (const std::string &line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << log;
    const std::string tree = output(r, "flatrank.tree.nwk");
    const RunResult scored =
        flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk"},
                                   {{"aln.fa", balanced8()}, {"tree.nwk", tree}});
    ASSERT_EQ(scored.status, 0) << scored.err;
    const Table t = parse_tsv(output(scored, "flatrank.scores.tsv"));
    std::set<Side> splits;
    // No filter on the role is needed here: score runs without --nni, so the rows are expected to
    // be the tree's own splits.
    for (const std::string &taxa : column(t, "taxa")) splits.insert(side_without_t1(taxa));
    if (c.keeps_tree) {
      EXPECT_EQ(splits, kBalanced8Splits);
    }
    // The first ')' closes an inner group, not the root, so its label is four characters such as
    // "0.90" when bootstrapped and empty otherwise.
    EXPECT_EQ(labels_of(tree)[0].size(), c.labelled ? 4u : 0u) << tree;
  }
}

// The species file mixes its separators on purpose of coverage: commas, blanks, and a line without
// a colon must all read as two individuals.
TEST(TreeCommand, SpeciesOfTwoIndividualsEachAreTheLeaves) {
  const RunResult r = run_tree_with(
      {"--species", "species.txt"},
      {{"species.txt", "A: t1, t2\nB: t3 t4\nC t5,t6\nD: t7, t8\n"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tree = output(r, "flatrank.tree.nwk");
  // The split AB | CD, whichever side the root is on.
  bool split = false;
  // Four leaves have one inner edge, and a root of three children shows only one of the two
  // cherries, so any of these spellings proves the split. A tree joining A with C or D contains
  // none of them.
  for (const char *cherry : {"(A,B)", "(B,A)", "(C,D)", "(D,C)"})
    split |= tree.find(cherry) != std::string::npos;
  EXPECT_TRUE(split) << tree;
  const std::string log = output(r, "flatrank.log");
  EXPECT_NE(log.find("species read: 4\n"), std::string::npos) << log;
  EXPECT_NE(log.find("quartets possible: 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("sites used by the median quartet: 400 of 400\n"), std::string::npos) << log;
  // What the pooling costs, said before it runs and counted after.
  const std::string price =
      "4 species of 8 individuals: 1 species quartets pooling 16 quartets of individuals\n";
  // One individual from each of four species of two gives 2 x 2 x 2 x 2 = 16 quartets. The same
  // sentence must open standard error and appear in the log under its own prefix.
  EXPECT_EQ(r.err.find("flatrank tree: " + price), 0u) << r.err;
  EXPECT_NE(log.find("species pooling: " + price), std::string::npos) << log;
  EXPECT_NE(log.find("quartets of individuals pooled: 16\n"), std::string::npos) << log;
}

TEST(TreeCommand, RefusesInputItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::string alignment;
    const char *message;
  };
  // Four distinct sequences of 5 sites, valid by themselves, so that a refusal comes from the
  // option or the file named. The fifth site is the one that loci.txt, with its range 1-4, leaves
  // out.
  const char four[] = ">a\nACGTA\n>b\nACGTC\n>c\nACGAA\n>d\nACTTA\n";
  // Messages are matched as beginnings of standard error, so those without a line end leave the
  // rest of the wording open. The case of --block with --loci also passes --bootstrap, as --block
  // alone is refused for a different reason.
  const Case cases[] = {
      {{"tree", "aln.fa"},
       ">a\nACGT\n>b\nACGA\n>c\nACTT\n",
       "flatrank tree: aln.fa: a tree needs at least 4 taxa; the alignment has 3\n"},
      {{"tree", "aln.fa"},
       ">a\nACGT\n>b\nACGT\n>c\nACGT\n>d\nACGT\n",
       "flatrank tree: aln.fa: all 4 sequences are identical: no tree parts them\n"},
      {{"tree", "aln.fa"},
       ">a\nA-\n>b\nC?\n>c\n-A\n>d\nAA\n",
       "flatrank tree: aln.fa: no quartet of taxa shares a site free of gaps and undetermined "
       "bases\n"},
      {{"tree", "aln.fa"},
       ">a\nACGT\n>b\nAC\n>c\nACGT\n>d\nACGT\n",
       "flatrank tree: aln.fa: taxon 'b' has 2 sites, but taxon 'a' has 4\n"},
      {{"tree", "missing.fa"}, four, "flatrank tree: missing.fa: cannot be opened"},
      {{"tree", "aln.fa", "--rank", "16"}, four, "flatrank tree: --rank"},
      {{"tree", "aln.fa", "--quartets", "0"}, four, "flatrank tree: --quartets"},
      {{"tree", "aln.fa", "--quartets", "some"}, four, "flatrank tree: --quartets"},
      {{"tree", "aln.fa", "--seed", "-1"}, four, "flatrank tree: --seed"},
      {{"tree", "aln.fa", "--bootstrap", "-2"}, four, "flatrank tree: --bootstrap"},
      {{"tree", "aln.fa", "--threads", "0"}, four, "flatrank tree: --threads"},
      {{"tree", "aln.fa", "--starts", "0"}, four, "flatrank tree: --starts"},
      {{"tree", "aln.fa", "--block", "5"}, four, "flatrank tree: --block requires --bootstrap"},
      {{"tree", "aln.fa", "--bootstrap", "3", "--block", "2", "--loci", "loci.txt"}, four,
       "flatrank tree: --block excludes --loci"},
      {{"tree", "aln.fa", "--weight", "heavy"}, four, "flatrank tree: --weight"},
      {{"tree", "aln.fa", "--loci", "loci.txt"}, four,
       "flatrank tree: loci.txt: site 5 is in no locus; every site of the alignment must be in one\n"},
      {{"tree", "aln.fa", "--species", "unknown.txt"}, four,
       "flatrank tree: unknown.txt: line 2: individual e of species B is not in the alignment (no "
       "name of the alignment is close; its first are 'a', 'b', 'c')\n"},
      {{"tree", "aln.fa", "--species", "twice.txt"}, four,
       "flatrank tree: twice.txt: line 2: individual b is already in species A (line 1)\n"},
      {{"tree", "aln.fa", "--species", "empty.txt"}, four,
       "flatrank tree: empty.txt: line 3: species C has no individual in the alignment\n"},
      {{"tree", "aln.fa", "--species", "few.txt"}, four,
       "flatrank tree: aln.fa: a tree needs at least 4 species; the alignment has 2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Every case gets all the files, and its arguments choose among them. None is called
    // missing.fa, which is what makes that case fail to open.
    const std::vector<flatrank_test::ScratchFile> inputs = {
        {"aln.fa", c.alignment},
        {"loci.txt", "a = 1-4\n"},
        {"unknown.txt", "A: a b\nB: c d e\n"},
        {"twice.txt", "A: a b\nB: b c d\n"},
        {"empty.txt", "A: a\nB: b c\nC:\nD: d\n"},
        {"few.txt", "A: a b\nB: c d\n"}};
    const RunResult r = flatrank_test::run_program(c.args, inputs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // r.files counts the inputs too, so equal sizes mean that a refused run wrote no tree, table
    // or log.
    EXPECT_EQ(r.files.size(), inputs.size()) << "nothing but the inputs is left";
  }
}

}  // namespace
