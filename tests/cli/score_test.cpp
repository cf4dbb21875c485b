// flatrank score: the same scores as the classic run in every alignment
// format and for every way of naming a split; the table's columns; a
// tree's edges with their nearest-neighbour interchanges and margins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

std::string io_data(const std::string &name) { return source_file("tests/io/data/" + name); }

// Relaxed PHYLIP with short names is also the classic infile.
const char kClassicInfile[] = "five.phy";
// The first line counts the splits; each line after it gives the size of a side and then the taxa
// by number, so "3 1 3 5" is the side of taxa 1, 3 and 5.
const char kClassicSplits[] = "4\n2 1 2\n2 2 4\n3 1 3 5\n2 3 4\n";
// Covers what a file of names may hold: a comment, a blank line, names parted by blanks or commas,
// and both sides written out around a bar.
const char kNamedSplits[] =
    "# the same four splits by name\n"
    "Anolis Bombina\n"
    "\n"
    "Bombina,Danio\n"
    "Anolis Caiman Elaphe | Bombina Danio\n"
    "Caiman Danio\n";
// Bare taxon numbers, with neither the count of splits nor the size of each side that the classic
// layout has.
const char kNumberedSplits[] = "1 2\n2 4\n1 3 5\n3 4\n";

// Reads the table under the default prefix, so it suits only runs without --prefix.
Table score_table(const RunResult &r) { return parse_tsv(output(r, "flatrank.scores.tsv")); }

TEST(ScoreCommand, EveryFormatScoresAsTheClassicRun) {
  struct Case {
    const char *file;
    int rank;
  };
  // Every format is run at rank 4; the lower ranks are tried on two formats only, to show that
  // --rank reaches the scoring.
  const Case cases[] = {
      {"five.fasta", 4},       {"five.fasta.gz", 4},        {"five.phy", 4},
      {"five_wrapped.phy", 4}, {"five_interleaved.phy", 4}, {"five_strict.phy", 4},
      {"five.nex", 4},         {"five_characters.nex", 4},  {"five.fasta", 2},
      {"five.nex", 1},
  };
  // The classic scores depend on the rank and not on the format, so they are worked out once per
  // rank and shared by the cases. A rank used in cases must also be in this loop, or its expected
  // scores would be an empty list.
  std::map<int, std::vector<std::string>> classic;
  for (const int rank : {1, 2, 4})
    classic[rank] = classic_scores(io_data(kClassicInfile), kClassicSplits,
                                   {"-r" + std::to_string(rank)}, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at rank " + std::to_string(c.rank));
    const RunResult r = flatrank_test::run_program(
        {"score", c.file, "--splits", "splits", "--rank", std::to_string(c.rank)},
        {{c.file, io_data(c.file)}, {"splits", kClassicSplits}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The scores are compared as text, so both runs must print the same digits.
    EXPECT_EQ(column(score_table(r), "score"), classic[c.rank]);
  }
}

TEST(ScoreCommand, TheShippedExampleScoresAsTheClassicRun) {
  const std::string infile = source_file("example/infile");
  const std::string splits = source_file("example/splitsfile");
  const RunResult r =
      flatrank_test::run_program({"score", "example.fasta", "--splits", "splits"},
                                 {{"example.fasta", infile_as_fasta(infile)}, {"splits", splits}});
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither run is given a rank here, so this also holds their defaults to the same value.
  EXPECT_EQ(column(score_table(r), "score"), classic_scores(infile, splits, {}, false));
}

TEST(ScoreCommand, NamesNumbersAndTheClassicLayoutGiveTheSameSplits) {
  // One table per way of writing the splits, in the order of the loop below; the first is the one
  // the others are compared with.
  std::vector<std::string> tables;
  for (const char *splits : {kNamedSplits, kNumberedSplits, kClassicSplits}) {
    const RunResult r =
        flatrank_test::run_program({"score", "five.phy", "--splits", "splits"},
                                   {{"five.phy", io_data("five.phy")}, {"splits", splits}});
    ASSERT_EQ(r.status, 0) << splits << r.err;
    tables.push_back(output(r, "flatrank.scores.tsv"));
  }
  // Whole tables are compared, so the order of the splits and the side named in the taxa column
  // must agree as well as the scores.
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(tables[0], tables[2]);
  const Table t = parse_tsv(tables[0]);
  // The side is kept as the file gave it: Anolis,Caiman,Elaphe stays, although the other side has
  // only two taxa.
  EXPECT_EQ(column(t, "taxa"), (std::vector<std::string>{"Anolis,Bombina", "Bombina,Danio",
                                                         "Anolis,Caiman,Elaphe", "Caiman,Danio"}));
}

// A name holding a blank, a comma or a quote is quoted in the taxa column,
// so that the column still has one name per comma and reads back as a
// splits file.
TEST(ScoreCommand, TheTaxaColumnReadsBackAsASplitsFile) {
  // Of the five names one holds a comma and a blank, one two quotes and one a blank; the other two
  // are plain and show that quoting is used only where it is needed.
  const char fasta[] =
      ">Mus, musculus\nACGTACGTAA\n>Rattus\nACGTACGTCA\n>O'Brien's\nACGAACGTAA\n"
      ">Homo sapiens\nACGTTCGTAG\n>Pan\nACGTTCGTAA\n";
  const RunResult all = flatrank_test::run_program({"score", "aln.fa", "--all-splits", "--full-names"},
                                                   {{"aln.fa", fasta}});
  ASSERT_EQ(all.status, 0) << all.err;
  const Table t = score_table(all);
  const std::vector<std::string> taxa = column(t, "taxa");
  // A quote inside a quoted name is doubled, so O'Brien's becomes 'O''Brien''s'.
  EXPECT_NE(std::find(taxa.begin(), taxa.end(), "'Mus, musculus','O''Brien''s'"), taxa.end());
  EXPECT_NE(std::find(taxa.begin(), taxa.end(), "Rattus,'Homo sapiens'"), taxa.end());
  std::string splits;
  for (const std::string &side : taxa) splits += side + "\n";
  // The second run needs --full-names too, since the names in the splits file have to match those
  // read from the alignment.
  const RunResult again =
      flatrank_test::run_program({"score", "aln.fa", "--splits", "splits", "--full-names"},
                                 {{"aln.fa", fasta}, {"splits", splits}});
  ASSERT_EQ(again.status, 0) << again.err;
  // Equal tables mean that each line was read as the same split, on the same side and in the same
  // order.
  EXPECT_EQ(output(again, "flatrank.scores.tsv"), output(all, "flatrank.scores.tsv"));
}

TEST(ScoreCommand, TableColumnsFollowTheSourceOfTheSplits) {
  struct Case {
    std::vector<std::string> source;
    std::vector<std::string> header;
  };
  const std::vector<std::string> base = {"split", "taxa", "size_a", "size_b",
                                         "sites", "rank", "score"};
  // Adds to a copy, so base stays the common start of every header. The extra columns come last,
  // and a reader that counts columns from the left is not upset by them.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> h = base;
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  };
  const Case cases[] = {
      {{"--splits", "splits"}, base},
      {{"--all-splits"}, base},
      {{"--tree", "tree.nwk"}, with({"edge", "role"})},
      {{"--tree", "tree.nwk", "--nni"}, with({"edge", "role", "margin", "winner"})},
  };
  for (const Case &c : cases) {
    // Only the last case has a third word, so its trace can be told from the other --tree case.
    SCOPED_TRACE(c.source[0] + (c.source.size() > 2 ? " --nni" : ""));
    std::vector<std::string> args = {"score", "five.fasta"};
    args.insert(args.end(), c.source.begin(), c.source.end());
    // All the inputs are there in each case; the options alone decide where the splits come from.
    const RunResult r = flatrank_test::run_program(
        args, {{"five.fasta", io_data("five.fasta")},
               {"splits", kNamedSplits},
               {"tree.nwk", "((Anolis,Bombina),Caiman,(Danio,Elaphe));\n"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = score_table(r);
    // Without a row of data the loop below would pass having checked nothing.
    ASSERT_GT(t.size(), 1u);
    EXPECT_EQ(t[0], c.header);
    for (size_t row = 1; row < t.size(); row++) {
      ASSERT_EQ(t[row].size(), c.header.size()) << row;
      // Splits are numbered from 1 in the order of the rows, and the header is row 0, so number
      // and index agree.
      EXPECT_EQ(t[row][0], std::to_string(row));
      // Each split parts all five taxa: none is left out or counted on both sides.
      EXPECT_EQ(atoi(t[row][2].c_str()) + atoi(t[row][3].c_str()), 5);
      EXPECT_EQ(t[row][4], "10");  // two of the twelve sites hold a gap or an N
      // No --rank is given, so this is the default.
      EXPECT_EQ(t[row][5], "4");
    }
    // A scored tree is written only when the splits come from a tree, as there is no tree to label
    // otherwise.
    EXPECT_EQ(r.files.count("flatrank.scored.nwk"), c.source[0] == "--tree" ? 1u : 0u);
    EXPECT_NE(output(r, "flatrank.log").find("gap-free sites: 10\n"), std::string::npos);
  }
}

TEST(ScoreCommand, EverySplitOfFiveTaxaScoresAsTheClassicRun) {
  const RunResult r = flatrank_test::run_program({"score", "five.phy", "--all-splits"},
                                                 {{"five.phy", io_data("five.phy")}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = score_table(r);
  const std::vector<std::string> taxa = column(t, "taxa");
  // Five taxa can be parted in 2^4 = 16 ways if a side and its complement count once. Five of
  // these cut off a single taxon and one leaves a side empty, which leaves ten.
  EXPECT_EQ(taxa.size(), 10u);  // 2^4 - 5 - 1
  EXPECT_EQ(std::set<std::string>(taxa.begin(), taxa.end()).size(), taxa.size());
  // Numbers follow the order of the taxa in the alignment, which is what the classic layout refers
  // to.
  const std::map<std::string, int> number = {
      {"Anolis", 1}, {"Bombina", 2}, {"Caiman", 3}, {"Danio", 4}, {"Elaphe", 5}};
  // Writes the splits again in the classic layout, in the order of the table, so the two lists of
  // scores can be compared row by row. The side Anolis,Bombina becomes the line "2 1 2".
  std::string classic = std::to_string(taxa.size()) + "\n";
  for (const std::string &side : taxa) {
    std::vector<std::string> names;
    std::stringstream in(side);
    // Cutting at commas is enough here because none of these five names needs quoting.
    for (std::string n; std::getline(in, n, ',');) names.push_back(n);
    classic += std::to_string(names.size());
    // Uses at, which throws on a name that is not in the map, where [] on a map that is not const
    // would give 0.
    for (const std::string &n : names) classic += " " + std::to_string(number.at(n));
    classic += "\n";
  }
  EXPECT_EQ(column(t, "score"), classic_scores(io_data("five.phy"), classic, {}, false));
}

// The example's tree; every internal edge with its two interchanges, each
// written as its smaller side (on a tie the side without t1).
const std::map<std::string, std::set<std::string>> kExampleAlternatives = {
    {"t1,t2", {"t1,t3,t4", "t2,t3,t4"}},
    {"t3,t4", {"t1,t2,t3", "t1,t2,t4"}},
    {"t5,t6", {"t5,t7,t8", "t6,t7,t8"}},
    {"t7,t8", {"t5,t6,t7", "t5,t6,t8"}},
    {"t5,t6,t7,t8", {"t3,t4,t7,t8", "t3,t4,t5,t6"}},
};

// The expected values are rebuilt from the table's own rows: the interchanges are grouped by edge,
// the margin is worked out again from the scores, and the scores are then checked against the
// classic run.
TEST(ScoreCommand, TreeEdgesComeWithTheirInterchangesAndMargins) {
  const std::string infile = infile_prefix(source_file("example/infile"), 4000);
  const RunResult r = flatrank_test::run_program(
      {"score", "example.fasta", "--tree", "tree.nwk", "--nni"},
      {{"example.fasta", infile_as_fasta(infile)}, {"tree.nwk", source_file("example/tree.nwk")}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = score_table(r);
  const std::vector<std::string> taxa = column(t, "taxa"), role = column(t, "role"),
                                 edge = column(t, "edge"), score = column(t, "score"),
                                 margin = column(t, "margin");
  std::map<std::string, std::set<std::string>> alternatives;
  // Filled in a pass of its own, so the next loop can look up an edge's tree split wherever its
  // row stands.
  std::map<std::string, std::string> tree_split_of_edge;
  for (size_t i = 0; i < taxa.size(); i++)
    if (role[i] == "tree") tree_split_of_edge[edge[i]] = taxa[i];
  // The lowest score among an edge's interchanges. Low is good here: a split that fits the data
  // better scores lower.
  std::map<std::string, double> best_alternative;
  for (size_t i = 0; i < taxa.size(); i++) {
    if (role[i] != "alternative") continue;
    alternatives[tree_split_of_edge[edge[i]]].insert(taxa[i]);
    const double s = atof(score[i].c_str());
    if (!best_alternative.count(edge[i]) || s < best_alternative[edge[i]])
      best_alternative[edge[i]] = s;
  }
  // The whole maps are compared, so an edge or interchange too many fails as well as one that is
  // lacking.
  EXPECT_EQ(alternatives, kExampleAlternatives);

  const std::string nwk = output(r, "flatrank.scored.nwk");
  for (size_t i = 0; i < taxa.size(); i++) {
    SCOPED_TRACE(taxa[i]);
    if (role[i] != "tree") {
      EXPECT_EQ(margin[i], "NA");
      continue;
    }
    const double m = atof(margin[i].c_str());
    // The margin is the best interchange's score less the tree split's: 0.010 against 0.030 and
    // 0.025 gives 0.015. The small tolerance is for the scores being read back from printed
    // decimals.
    EXPECT_NEAR(m, best_alternative[edge[i]] - atof(score[i].c_str()), 2e-15);
    EXPECT_GT(m, 0.0);  // every edge of the true tree beats its interchanges
    // The label of the edge in the scored tree is the margin in the very text of the table,
    // between the closing bracket of its clade and its branch length.
    EXPECT_NE(nwk.find(")" + margin[i] + ":"), std::string::npos) << nwk;
  }

  // The same splits written by number score as in the classic run.
  std::string classic = std::to_string(taxa.size()) + "\n";
  for (const std::string &side : taxa) {
    std::string numbers;
    int k = 0;
    std::stringstream in(side);
    for (std::string n; std::getline(in, n, ',');) {
      // The names are t1 to t8 in the order of the alignment, so the name without its first letter
      // is the taxon's number: t5,t6 gives the line "2 5 6".
      numbers += " " + n.substr(1);
      k++;
    }
    classic += std::to_string(k) + numbers + "\n";
  }
  EXPECT_EQ(score, classic_scores(infile, classic, {}, false));
}

// On the swapped tree two edges lose: the winner names the alternative
// that scores lower, and agrees with the margin's sign everywhere.
TEST(ScoreCommand, TheWinnerNamesTheLowestSplitOfEachEdge) {
  const RunResult r = flatrank_test::run_program(
      {"score", "example.fasta", "--tree", "tree.nwk", "--nni"},
      {{"example.fasta", infile_as_fasta(infile_prefix(source_file("example/infile"), 4000))},
       {"tree.nwk", source_file("example/tree-swapped.nwk")}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = score_table(r);
  ASSERT_EQ(t[0].back(), "winner");
  const std::vector<std::string> role = column(t, "role"), score = column(t, "score"),
                                 margin = column(t, "margin"), winner = column(t, "winner"),
                                 taxa = column(t, "taxa");
  std::map<std::string, std::string> won;
  // Each edge takes three rows in a row: the tree split, then alt1, then alt2. The ASSERT on the
  // role stops the test if that layout changes, before wrong rows are compared.
  for (size_t i = 0; i < role.size(); i += 3) {
    SCOPED_TRACE(taxa[i]);
    ASSERT_EQ(role[i], "tree");
    // The winner belongs to the edge and stands only in the row of its tree split.
    EXPECT_EQ(winner[i + 1], "NA");
    EXPECT_EQ(winner[i + 2], "NA");
    const double tree = atof(score[i].c_str()), alt1 = atof(score[i + 1].c_str()),
                 alt2 = atof(score[i + 2].c_str());
    // The tree split has to be strictly lower to win, and a tie between the interchanges goes to
    // the first: 0.03 against 0.02 and 0.02 gives alt1.
    const char *expected = tree < std::min(alt1, alt2) ? "tree" : alt1 <= alt2 ? "alt1" : "alt2";
    EXPECT_EQ(winner[i], expected);
    // A margin of exactly zero is no win for the tree, in line with the strict comparison above.
    EXPECT_EQ(winner[i] == "tree", atof(margin[i].c_str()) > 0) << margin[i];
    won[taxa[i]] = winner[i];
  }
  // The splits t1,t3 and t2,t4 exist only in the swapped tree, so the data favour an interchange
  // there. The edge of t5,t6 is not touched by the swap and must still win.
  EXPECT_NE(won["t1,t3"], "tree");
  EXPECT_NE(won["t2,t4"], "tree");
  EXPECT_EQ(won["t5,t6"], "tree");
}

}  // namespace
