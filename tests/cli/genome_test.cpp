// The subcommands on genome files and loci: score, windows, tree and merge
// read a VCF and a MAF as they read the same rows in FASTA; windows follow
// chromosomes and loci, keep a last shorter window, and write browser
// tracks; malformed files fail in one line and leave nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_run.h"
#include "genome_files.h"

namespace {

using namespace cli_test;
using namespace genome_test;

struct Inputs {
  Bgzipped vcf = bgzip_and_index(vcf_text(vcf_records()));
  std::vector<ScratchFile> files() const {
    return {{"calls.vcf.gz", vcf.gz},
            {"calls.vcf.gz.tbi", vcf.tbi},
            {"calls.fasta", vcf_as_fasta(vcf_records())},
            {"aln.maf", maf_text()},
            {"maf.fasta", maf_as_fasta()},
            {"quartets", "ana,bo\nana,cy\nana,dee\n"},
            {"maf_quartets", "hs,mm\nhs,pt\nhs,gg\n"}};
  }
};

RunResult run(std::vector<std::string> args, const Inputs &in) {
  return flatrank_test::run_program(args, in.files());
}

TEST(GenomeInputs, EverySubcommandReadsVcfAndMafAsTheirFasta) {
  const Inputs in;
  for (const auto &pair : {std::pair<std::string, std::string>{"calls.vcf.gz", "calls.fasta"},
                           {"aln.maf", "maf.fasta"}}) {
    SCOPED_TRACE(pair.first);
    const std::string splits = pair.first == "aln.maf" ? "maf_quartets" : "quartets";
    const RunResult genome = run({"score", pair.first, "--splits", splits}, in);
    const RunResult fasta = run({"score", pair.second, "--splits", splits}, in);
    ASSERT_EQ(genome.status, 0) << genome.err;
    ASSERT_EQ(fasta.status, 0) << fasta.err;
    EXPECT_EQ(output(genome, "flatrank.scores.tsv"), output(fasta, "flatrank.scores.tsv"));
    EXPECT_NE(output(genome, "flatrank.log").find("chromosomes: 2 (chr1 "), std::string::npos);
    const RunResult tree = run({"tree", pair.first}, in);
    const RunResult tree_fasta = run({"tree", pair.second}, in);
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(output(tree, "flatrank.tree.nwk"), output(tree_fasta, "flatrank.tree.nwk"));
    const RunResult w = run({"windows", pair.first, "--splits", splits, "--size", "4",
                             "--min-sites", "1", "--min-variable", "0"},
                            in);
    ASSERT_EQ(w.status, 0) << w.err;
    const Table t = parse_tsv(output(w, "flatrank.scores.tsv"));
    EXPECT_EQ(t[0].back(), "chrom");
    // Windows count positions from 1 on each chromosome and never cross one.
    const std::vector<std::string> chrom = column(t, "chrom"), start = column(t, "start");
    ASSERT_FALSE(chrom.empty());
    EXPECT_EQ(start[0], "1");
    for (size_t k = 1; k < chrom.size(); k++)
      if (chrom[k] != chrom[k - 1]) EXPECT_EQ(start[k], "1") << k;
  }
}

TEST(GenomeInputs, RegionPiecesMergeIntoTheWholeRun) {
  const Inputs in;
  const std::vector<std::string> common = {"--splits", "quartets", "--size",        "20",
                                           "--step",   "10",       "--last-window", "--min-variable",
                                           "0"};
  std::vector<std::string> whole = {"windows", "calls.vcf.gz"};
  whole.insert(whole.end(), common.begin(), common.end());
  const RunResult all = run(whole, in);
  ASSERT_EQ(all.status, 0) << all.err;
  // Pieces as the workflow cuts them, each run on its own; merge reads their files.
  std::vector<ScratchFile> pieces;
  const char *const regions[] = {"chr1", "chr2:1-100", "chr2:101-600"};
  for (int i = 0; i < 3; i++) {
    std::vector<std::string> args = {"windows", "calls.vcf.gz", "--region", regions[i],
                                     "--prefix", "p" + std::to_string(i)};
    args.insert(args.end(), common.begin(), common.end());
    const RunResult p = run(args, in);
    ASSERT_EQ(p.status, 0) << p.err;
    for (const auto &f : p.files)
      if (f.first[0] == 'p') pieces.push_back({f.first, f.second});
  }
  const RunResult merged =
      flatrank_test::run_program({"merge", "p0", "p1", "p2", "--prefix", "merged"}, pieces);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(output(merged, "merged.scores.tsv"), output(all, "flatrank.scores.tsv"));
}

TEST(GenomeInputs, WindowsPerLocusFromAPartitionAndFromLocusFiles) {
  const std::vector<ScratchFile> files = {
      {"loci", "", true},
      {"loci/geneA.fasta", ">x\nACGTACGTAA\n>y\nACGAACGTAC\n>z\nACTTACGTAG\n>w\nTCTTACGTAG\n"},
      {"loci/geneB.fasta", ">x\nGGATT\n>y\nGGCTA\n>w\nGCCTT\n"},
      {"loci/geneC.fasta", ">z\nTTAGC\n>x\nTAAGC\n>y\nTCAGG\n>w\nTCAGC\n"},
      {"aln.fasta", ">x\nACGTACGTAAGGATTTAAGC\n>y\nACGAACGTACGGCTATCAGG\n"
                    ">z\nACTTACGTAGNNNNNTTAGC\n>w\nTCTTACGTAGGCCTTTCAGC\n"},
      {"parts", "DNA, geneA = 1-10\nDNA, geneB = 11-15\nDNA, geneC = 16-20\n"},
      {"split", "x,y\n"}};
  const RunResult folder = flatrank_test::run_program(
      {"windows", "loci", "--splits", "split", "--min-variable", "0", "--bedgraph"}, files);
  const RunResult partition = flatrank_test::run_program(
      {"windows", "aln.fasta", "--loci", "parts", "--splits", "split", "--min-variable", "0"},
      files);
  ASSERT_EQ(folder.status, 0) << folder.err;
  ASSERT_EQ(partition.status, 0) << partition.err;
  const Table t = parse_tsv(output(folder, "flatrank.scores.tsv"));
  EXPECT_EQ(column(t, "locus"), (std::vector<std::string>{"geneA", "geneB", "geneC"}));
  EXPECT_EQ(column(t, "start"), (std::vector<std::string>{"1", "11", "16"}));
  EXPECT_EQ(column(t, "end"), (std::vector<std::string>{"10", "15", "20"}));
  EXPECT_EQ(column(t, "sites"), (std::vector<std::string>{"10", "0", "5"}));  // z is N in geneB
  EXPECT_EQ(output(partition, "flatrank.scores.tsv"), output(folder, "flatrank.scores.tsv"));
  // The track places each locus's window from its own first site.
  EXPECT_NE(output(folder, "flatrank.bedgraph").find("\ngeneC\t0\t5\t"), std::string::npos)
      << output(folder, "flatrank.bedgraph");
}

TEST(GenomeInputs, TheLastShorterWindowAndTheTracksReadBack) {
  const Inputs in;
  const RunResult r = run({"windows", "calls.vcf.gz", "--splits", "quartets", "--size", "40",
                           "--step", "40", "--min-sites", "5", "--min-variable", "0",
                           "--last-window", "--bedgraph", "--bed"},
                          in);
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
  // chr1 is 200 long: windows 1-40 .. 161-200; chr2 is 600 long: 15 windows.
  const std::vector<std::string> end = column(t, "end");
  ASSERT_EQ(end.size(), 5u + 15u);
  // Without the header's lengths, chr1 ends at its last record, 155: the
  // last window is the shorter 121-155.
  std::vector<ScratchFile> files = in.files();
  const Bgzipped plain = bgzip_and_index(vcf_text(vcf_records(), false));
  files[0].content = plain.gz;
  files[1].content = plain.tbi;
  const RunResult s = flatrank_test::run_program(
      {"windows", "calls.vcf.gz", "--splits", "quartets", "--size", "40", "--min-sites", "5",
       "--min-variable", "0", "--last-window"},
      files);
  ASSERT_EQ(s.status, 0) << s.err;
  const Table u = parse_tsv(output(s, "flatrank.scores.tsv"));
  EXPECT_EQ(u[4][0], "121");
  EXPECT_EQ(u[4][1], "155");
  EXPECT_EQ(u[4].back(), "chr1");
  // The bedGraph holds each split's scores at the windows' places.
  std::istringstream bg(output(r, "flatrank.bedgraph"));
  std::string line;
  int track = -1;
  size_t row = 0;
  while (std::getline(bg, line)) {
    if (line.compare(0, 5, "track") == 0) {
      track++;
      row = 0;
      continue;
    }
    const std::vector<std::string> cells = parse_tsv(line)[0];
    ASSERT_EQ(cells.size(), 4u) << line;
    while (row + 1 < t.size() && t[row + 1][4 + track] == "NA") row++;
    ASSERT_LT(row + 1, t.size());
    const std::vector<std::string> &w = t[row + 1];
    EXPECT_EQ(cells[0], w.back());
    EXPECT_EQ(std::stol(cells[1]), std::stol(w[0]) - 1);
    EXPECT_EQ(cells[2], w[1]);
    EXPECT_EQ(cells[3], w[4 + track]);
    row++;
  }
  EXPECT_EQ(track, 2);
  EXPECT_NE(output(r, "flatrank.bed").find("\nchr1\t0\t40\tana,"), std::string::npos);
}

TEST(GenomeInputs, VariantSitesOnlyAreWarnedOf) {
  std::vector<VcfRecord> records;
  for (const VcfRecord &v : vcf_records())
    if (v.alt != ".") records.push_back(v);
  const RunResult r = flatrank_test::run_program(
      {"score", "variants.vcf", "--splits", "quartets"},
      {{"variants.vcf", vcf_text(records)}, {"quartets", "ana,bo\n"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: variants.vcf: the VCF holds variant sites only"),
            std::string::npos)
      << r.err;
  EXPECT_NE(output(r, "flatrank.log").find("warning: variants.vcf: the VCF holds variant sites"),
            std::string::npos);
}

TEST(GenomeInputs, MalformedFilesFailInOneLineAndWriteNothing) {
  const Inputs in;
  const std::string cut = in.vcf.gz.substr(0, in.vcf.gz.size() - 28);
  std::string unequal = maf_text();
  unequal.replace(unequal.find("GGCT"), 4, "GGCTA");
  const struct {
    std::vector<std::string> args;
    ScratchFile file;
    std::string message;
  } cases[] = {
      {{"score", "cut.vcf.gz", "--splits", "quartets"}, {"cut.vcf.gz", cut}, "cut.vcf.gz: the compressed file is truncated"},
      {{"windows", "unequal.maf", "--splits", "quartets", "--size", "4"}, {"unequal.maf", unequal}, "unequal.maf: line 12:"},
      {{"tree", "aln.maf", "--reference", "gorilla"}, {"x", ""}, "aln.maf: the reference species 'gorilla' is in no block"},
      {{"score", "calls.fasta", "--splits", "quartets", "--region", "chr1:1-10"}, {"x", ""}, "calls.fasta: a region CHROM:START-END is read from VCF, BCF or MAF"},
      {{"windows", "calls.fasta", "--splits", "quartets", "--size", "4", "--bed"}, {"x", ""}, "--bedgraph and --bed need places of a genome"},
      {{"windows", "calls.vcf.gz", "--splits", "quartets", "--size", "4", "--region", "chrX:1-5"}, {"x", ""}, "calls.vcf.gz: the region's chromosome 'chrX' is not in the VCF header"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<ScratchFile> files = in.files();
    files.push_back(c.file);
    const RunResult r = flatrank_test::run_program(c.args, files);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const auto &f : r.files) EXPECT_EQ(f.first.find("flatrank."), std::string::npos) << f.first;
  }
}

}  // namespace
