// flatrank tree: the simulated tree recovered through the program and read
// back by score and windows; support labels only when bootstrapped; the
// same outputs on any number of threads; the log; refused input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

using Side = std::set<std::string>;

// Simulated along ((t1,t2),((t3,t4),((t5,t6),(t7,t8)))) with 400 sites.
std::string balanced8() { return infile_as_fasta(source_file("tests/tree/data/balanced8.infile")); }

const std::set<Side> kBalanced8Splits = {{"t3", "t4"},
                                         {"t5", "t6"},
                                         {"t7", "t8"},
                                         {"t5", "t6", "t7", "t8"},
                                         {"t3", "t4", "t5", "t6", "t7", "t8"}};

RunResult run_tree(const std::vector<std::string> &options) {
  std::vector<std::string> args = {"tree", "aln.fa"};
  args.insert(args.end(), options.begin(), options.end());
  return flatrank_test::run_program(args, {{"aln.fa", balanced8()}});
}

// The side of a split without t1, from a "taxa" cell of the scores table.
Side side_without_t1(const std::string &cell) {
  Side side, all;
  size_t start = 0;
  while (start <= cell.size()) {
    const size_t comma = std::min(cell.find(',', start), cell.size());
    side.insert(cell.substr(start, comma - start));
    start = comma + 1;
  }
  if (!side.count("t1")) return side;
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
  for (size_t at = newick.find(')'); at != std::string::npos; at = newick.find(')', at + 1)) {
    const size_t end = newick.find_first_of(",);", at + 1);
    labels.push_back(newick.substr(at + 1, end - at - 1));
  }
  return labels;
}

TEST(TreeCommand, RecoversTheTreeThatScoreAndWindowsReadBack) {
  const RunResult r = run_tree({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string tree = output(r, "flatrank.tree.nwk");
  ASSERT_FALSE(tree.empty());

  const RunResult scored =
      flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk", "--nni"},
                                 {{"aln.fa", balanced8()}, {"tree.nwk", tree}});
  ASSERT_EQ(scored.status, 0) << scored.err;
  const Table t = parse_tsv(output(scored, "flatrank.scores.tsv"));
  std::set<Side> splits;
  const std::vector<std::string> taxa = column(t, "taxa"), roles = column(t, "role");
  for (size_t i = 0; i < taxa.size(); i++)
    if (roles[i] == "tree") splits.insert(side_without_t1(taxa[i]));
  EXPECT_EQ(splits, kBalanced8Splits);

  const RunResult windows =
      flatrank_test::run_program({"windows", "aln.fa", "--tree", "tree.nwk", "--size", "200"},
                                 {{"aln.fa", balanced8()}, {"tree.nwk", tree}});
  ASSERT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(parse_tsv(output(windows, "flatrank.scores.tsv")).size(), 1u + 2u);
}

TEST(TreeCommand, SupportLabelsAndTheSameOutputsOnAnyNumberOfThreads) {
  struct Case {
    std::vector<std::string> options;
    bool labelled;
  };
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
    ASSERT_EQ(labels.size(), 5u + 1u) << tree;  // five internal edges and the root
    EXPECT_EQ(labels.back(), "") << "the root has no edge";
    for (size_t i = 0; i + 1 < labels.size(); i++) {
      if (!c.labelled) {
        EXPECT_EQ(labels[i], "") << tree;
        continue;
      }
      const double support = atof(labels[i].c_str());
      EXPECT_EQ(labels[i].size(), 4u) << tree;  // "0.90"
      EXPECT_GE(support, 0.5) << tree;          // 400 sites along clear branches
      EXPECT_LE(support, 1.0) << tree;
    }
    std::string *const first = c.labelled ? &bootstrapped : &plain;
    if (first->empty())
      *first = tree;
    else
      EXPECT_EQ(tree, *first);
  }
}

TEST(TreeCommand, LogSaysWhatWasEvaluated) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{},
       {"subcommand: tree\n", "rank: 4\n", "quartets: all\n", "seed: 1\n", "bootstrap: 0\n",
        "taxa: 8\n", "gap-free sites: 400\n", "quartets possible: 70\n", "quartets evaluated: 70\n",
        "quartets agreeing with the tree: 0.9", "interchanges after addition: ", "\ntime: "}},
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
    EXPECT_EQ(log.find("quartets drawn") != std::string::npos, c.options.size() > 2) << log;
  }
}

TEST(TreeCommand, RefusesInputItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::string alignment;
    const char *message;
  };
  const char four[] = ">a\nACGTA\n>b\nACGTC\n>c\nACGAA\n>d\nACTTA\n";
  const Case cases[] = {
      {{"tree", "aln.fa"},
       ">a\nACGT\n>b\nACGA\n>c\nACTT\n",
       "flatrank tree: aln.fa: a tree needs at least 4 taxa; the alignment has 3\n"},
      {{"tree", "aln.fa"},
       ">a\nA-\n>b\nA?\n>c\n-A\n>d\nAA\n",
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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = flatrank_test::run_program(c.args, {{"aln.fa", c.alignment}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.files.size(), 1u) << "nothing but the input is left";
  }
}

}  // namespace
