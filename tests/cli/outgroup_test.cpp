// --outgroup: score's scored tree and tree's tree rooted on the edge that
// parts the outgroup from the other taxa, the edges' labels kept with
// their splits; and the outgroups that cannot root a tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

const std::vector<ScratchFile> &example_prefix_files() {
  static const std::vector<ScratchFile> files = {
      {"aln.fa", infile_as_fasta(infile_prefix(source_file("example/infile"), 4000))},
      {"tree.nwk", source_file("example/tree.nwk")}};
  return files;
}

RunResult score_tree(const std::vector<std::string> &more,
                     std::vector<ScratchFile> files = example_prefix_files()) {
  std::vector<std::string> args = {"score", "aln.fa", "--tree", "tree.nwk"};
  args.insert(args.end(), more.begin(), more.end());
  return flatrank_test::run_program(args, files);
}

// The splits of a score table with their scores, whatever their edges'
// numbers.
std::set<std::pair<std::string, std::string>> scored_splits(const RunResult &r) {
  const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
  const std::vector<std::string> taxa = column(t, "taxa"), score = column(t, "score");
  std::set<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < taxa.size(); i++) out.insert({taxa[i], score[i]});
  return out;
}

// Every label of the scored tree, with the branch lengths, in the example_prefix_files
// tree's text; the root lies on the outgroup's edge, halved.
TEST(Outgroup, RootsTheScoredTreeOnTheOutgroupsEdge) {
  const RunResult plain = score_tree({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Table t = parse_tsv(output(plain, "flatrank.scores.tsv"));
  std::map<std::string, std::string> score;
  for (size_t r = 1; r < t.size(); r++) score[t[r][1]] = t[r][6];
  const struct {
    const char *outgroup;
    std::string newick;
  } cases[] = {
      {"t5,t6", "((t5:0.1,t6:0.08):0.045,((t7:0.12,t8:0.1)" + score["t7,t8"] +
                    ":0.07,((t1:0.1,t2:0.12)" + score["t1,t2"] + ":0.08,(t3:0.09,t4:0.11)" +
                    score["t3,t4"] + ":0.1)" + score["t5,t6,t7,t8"] + ":0.12)" + score["t5,t6"] +
                    ":0.045);\n"},
      {"t1", "(t1:0.05,((((t5:0.1,t6:0.08)" + score["t5,t6"] + ":0.09,(t7:0.12,t8:0.1)" +
                 score["t7,t8"] + ":0.07)" + score["t5,t6,t7,t8"] + ":0.12,(t3:0.09,t4:0.11)" +
                 score["t3,t4"] + ":0.1)" + score["t1,t2"] + ":0.08,t2:0.12):0.05);\n"},
      // Where the tree is rooted already, and the outgroup written in any
      // order, with blanks.
      {"t4, t3,t2 ,t1", "(((t1:0.1,t2:0.12)" + score["t1,t2"] + ":0.08,(t3:0.09,t4:0.11)" +
                            score["t3,t4"] + ":0.1):0.06,((t5:0.1,t6:0.08)" + score["t5,t6"] +
                            ":0.09,(t7:0.12,t8:0.1)" + score["t7,t8"] + ":0.07)" +
                            score["t5,t6,t7,t8"] + ":0.06);\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.outgroup);
    const RunResult r = score_tree({"--outgroup", c.outgroup});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(output(r, "flatrank.scored.nwk"), c.newick);
    EXPECT_EQ(output(r, "flatrank.scores.tsv"), output(plain, "flatrank.scores.tsv"));
    // Read back, the rooted tree has the same splits and scores.
    std::vector<ScratchFile> files = example_prefix_files();
    files[1].content = c.newick;
    EXPECT_EQ(scored_splits(score_tree({}, files)), scored_splits(plain));
  }
}

TEST(Outgroup, RootsTheBuiltTree) {
  const std::vector<ScratchFile> files = {
      {"aln.fa", infile_as_fasta(source_file("tests/tree/data/balanced8.infile"))}};
  const RunResult plain = flatrank_test::run_program({"tree", "aln.fa"}, files);
  const RunResult rooted =
      flatrank_test::run_program({"tree", "aln.fa", "--outgroup", "t7,t8"}, files);
  ASSERT_EQ(rooted.status, 0) << rooted.err;
  const std::string tree = output(rooted, "flatrank.tree.nwk");
  EXPECT_TRUE(tree.rfind("((t", 0) == 0 &&
              (tree.find("((t7,t8),") == 0 || tree.find("((t8,t7),") == 0))
      << tree;
  // The same tree, rooted elsewhere: score reads the same splits from both.
  std::vector<ScratchFile> a = files, b = files;
  a.push_back({"tree.nwk", output(plain, "flatrank.tree.nwk")});
  b.push_back({"tree.nwk", tree});
  const std::vector<std::string> args = {"score", "aln.fa", "--tree", "tree.nwk"};
  EXPECT_EQ(scored_splits(flatrank_test::run_program(args, a)),
            scored_splits(flatrank_test::run_program(args, b)));
}

// An outgroup that is no clade of the tree leaves the finished run as it
// is: the tree written unrooted, a warning naming the closest clade.
TEST(Outgroup, AnOutgroupThatIsNoCladeKeepsTheTreeUnrooted) {
  const struct {
    std::vector<std::string> args;
    const char *written, *warning;
  } cases[] = {
      {{"score", "aln.fa", "--tree", "tree.nwk", "--outgroup", "t1,t2,t3", "--prefix", "p"},
       "p.scored.nwk",
       "--outgroup t1,t2,t3: no edge of tree.nwk parts these taxa from all the others, so it is "
       "written unrooted; the closest clade is t1,t2,t3,t4 (adds t4)"},
      {{"tree", "aln.fa", "--outgroup", "t1,t2,t3,t5", "--prefix", "p"}, "p.tree.nwk",
       "--outgroup t1,t2,t3,t5: no edge of the tree built parts these taxa from all the others, "
       "so it is written unrooted; the closest clade is t1,t2 (leaves out t3,t5)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.warning);
    const RunResult r = flatrank_test::run_program(c.args, example_prefix_files());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string warning = "flatrank " + c.args[0] + ": warning: " + c.warning + "\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), warning.size())), warning);
    EXPECT_NE(output(r, "p.log").find(std::string("warning: ") + c.warning + "\n"),
              std::string::npos);
    EXPECT_EQ(output(r, c.written).rfind("(", 0), 0u);
  }
}

TEST(Outgroup, OutgroupsThatCannotRootTheTreeAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"score", "aln.fa", "--tree", "tree.nwk", "--outgroup", "t1,t9"},
       "flatrank score: --outgroup: 't9' is not a taxon of aln.fa (closest: 't1', 't2', 't3')\n"},
      {{"score", "aln.fa", "--tree", "tree.nwk", "--outgroup", "t1,t2,t3,t4,t5,t6,t7,t8"},
       "flatrank score: --outgroup t1,t2,t3,t4,t5,t6,t7,t8 names every taxon of aln.fa: an "
       "outgroup leaves the others to root on\n"},
      {{"tree", "aln.fa", "--outgroup", "t1,t\x1b[2J"},
       "flatrank tree: --outgroup: 't\\x1B[2J' is not a taxon of aln.fa (no name of the "
       "alignment is close; its first are 't1', 't2', 't3')\n"},
      {{"score", "aln.fa", "--all-splits", "--outgroup", "t1"},
       "flatrank score: --outgroup requires --tree\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = flatrank_test::run_program(c.args, example_prefix_files());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
    EXPECT_EQ(r.files.size(), example_prefix_files().size());
  }
}

}  // namespace
