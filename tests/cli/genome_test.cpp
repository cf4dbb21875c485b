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

// Holds the compressed VCF and its index, built once when a test creates the struct, since every
// run in that test needs both.
struct Inputs {
  Bgzipped vcf = bgzip_and_index(vcf_text(vcf_records()));
  // Builds a fresh list on each call, so a test may change or extend its copy. The order matters:
  // TheLastShorterWindowAndTheTracksReadBack overwrites entries 0 and 1, the VCF and its index, by
  // position.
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

// Gives the command the full set of inputs whether or not it names them all. A test that needs
// other files, or the output of earlier runs, calls run_program directly with its own list.
RunResult run(std::vector<std::string> args, const Inputs &in) {
  return flatrank_test::run_program(args, in.files());
}

TEST(GenomeInputs, EverySubcommandReadsVcfAndMafAsTheirFasta) {
  const Inputs in;
  // The first element spells out the pair type because the second, in bare braces, has no type of
  // its own from which the list's element type could be deduced.
  for (const auto &pair : {std::pair<std::string, std::string>{"calls.vcf.gz", "calls.fasta"},
                           {"aln.maf", "maf.fasta"}}) {
    SCOPED_TRACE(pair.first);
    // The two inputs hold different species, so each needs the splits file that uses its own
    // names.
    const std::string splits = pair.first == "aln.maf" ? "maf_quartets" : "quartets";
    const RunResult genome = run({"score", pair.first, "--splits", splits}, in);
    const RunResult fasta = run({"score", pair.second, "--splits", splits}, in);
    ASSERT_EQ(genome.status, 0) << genome.err;
    ASSERT_EQ(fasta.status, 0) << fasta.err;
    EXPECT_EQ(output(genome, "flatrank.scores.tsv"), output(fasta, "flatrank.scores.tsv"));
    // The search text stops after the first chromosome's name, so one check serves both inputs
    // whatever the log says next about chr1.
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
    // Row 0 is the header. Other tests read the chromosome with back(), which relies on this
    // column being the last.
    EXPECT_EQ(t[0].back(), "chrom");
    // Windows count positions from 1 on each chromosome and never cross one.
    const std::vector<std::string> chrom = column(t, "chrom"), start = column(t, "start");
    ASSERT_FALSE(chrom.empty());
    EXPECT_EQ(start[0], "1");
    // Starts at 1 because each row is compared with the one before it; the first row was checked
    // above. Where the name changes, the count of positions must begin again at 1.
    for (size_t k = 1; k < chrom.size(); k++) {
      if (chrom[k] != chrom[k - 1]) {
        EXPECT_EQ(start[k], "1") << k;
      }
    }
  }
}

// Pieces as the workflow cuts them, each run on its own; chr1:161-200 and
// chr2:301-600 hold no site (chr1's sites end at 155, chr2's at 229), and
// are pieces of no sites whose windows are those of the whole run there.
TEST(GenomeInputs, RegionPiecesMergeIntoTheWholeRun) {
  const Inputs in;
  // The whole run and the pieces share these options, so a difference between their tables can
  // come only from the cutting. Windows of 20 that move by 10 overlap: the one at 151-170
  // straddles the cut after chr1:160, and the merged table must still hold it just as the whole
  // run's does.
  const std::vector<std::string> common = {"--splits", "quartets", "--size",        "20",
                                           "--step",   "10",       "--last-window", "--min-variable",
                                           "0"};
  std::vector<std::string> whole = {"windows", "calls.vcf.gz"};
  whole.insert(whole.end(), common.begin(), common.end());
  const RunResult all = run(whole, in);
  ASSERT_EQ(all.status, 0) << all.err;
  std::vector<ScratchFile> pieces;
  const std::vector<std::string> regions = {"chr1:1-160", "chr1:161-200", "chr2:1-100",
                                            "chr2:101-300", "chr2:301-600"};
  // Each piece gets its own prefix, p0 to p4, which keeps the outputs apart and gives the merges
  // below their arguments.
  for (size_t i = 0; i < regions.size(); i++) {
    std::vector<std::string> args = {"windows", "calls.vcf.gz", "--region", regions[i],
                                     "--prefix", "p" + std::to_string(i)};
    args.insert(args.end(), common.begin(), common.end());
    const RunResult p = run(args, in);
    ASSERT_EQ(p.status, 0) << p.err;
    // The result lists the input files as well as the outputs. No input's name starts with 'p', so
    // the first letter is enough to pick out the piece's log and table.
    for (const auto &f : p.files)
      if (f.first[0] == 'p') pieces.push_back({f.first, f.second});
    // Piece 1 is chr1:161-200. A region without a site is a success for windows, but both the log
    // and standard error must say so.
    if (i == 1) {
      EXPECT_NE(output(p, "p1.log").find("chromosomes: 1 (chr1 no site)"), std::string::npos);
      EXPECT_NE(p.err.find("warning: calls.vcf.gz: the region chr1:161-200 holds no site"),
                std::string::npos)
          << p.err;
    }
  }
  // The failing merges each leave a different kind of gap: without p4 the end of chr2 is missing,
  // which shows only against its length of 600; without p3 the gap lies between two pieces;
  // without p0 and p1 all of chr1 is gone.
  const struct {
    std::vector<std::string> pieces;
    std::string error; /* empty: the whole run's table */
  } merges[] = {
      {{"p0", "p1", "p2", "p3", "p4"}, ""},
      {{"p0", "p1", "p2", "p3"},
       "flatrank merge: no piece holds the windows of chr2 from position 301 to its end (chr2 is "
       "600 long)\n"},
      {{"p0", "p1", "p2", "p4"}, "flatrank merge: no piece holds the windows of chr2 at positions "
                                 "101 to 300\n"},
      {{"p2", "p3", "p4"}, "flatrank merge: no piece holds the windows of chromosome chr1, which "
                           "the pieces' logs name among the genome's chromosomes\n"},
  };
  // Each merge is given the files of all five pieces but names only some as arguments, so the
  // arguments alone decide what counts as missing.
  for (const auto &m : merges) {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), m.pieces.begin(), m.pieces.end());
    args.insert(args.end(), {"--prefix", "merged"});
    const RunResult merged = flatrank_test::run_program(args, pieces);
    if (m.error.empty()) {
      ASSERT_EQ(merged.status, 0) << merged.err;
      EXPECT_EQ(output(merged, "merged.scores.tsv"), output(all, "flatrank.scores.tsv"));
      continue;
    }
    EXPECT_EQ(merged.status, 1);
    // Compares the whole of standard error, so a further line or warning would fail too.
    EXPECT_EQ(merged.err, m.error);
  }
  // A MAF region without a reference base: its windows, of no sites; a
  // chromosome of no block: no windows.
  for (const auto &region : {std::pair<std::string, size_t>{"chr1:41-100", 3}, {"chr4", 0}}) {
    // With no step given, windows follow one another without overlap: chr1:41-100 is 60 positions,
    // hence three windows, 41-60, 61-80 and 81-100.
    const RunResult r = run({"windows", "aln.maf", "--splits", "maf_quartets", "--size", "20",
                             "--region", region.first},
                            in);
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
    // The constructor makes as many copies of "0" as the second number says: three for
    // chr1:41-100, and an empty column for chr4, whose table has a header only.
    EXPECT_EQ(column(t, "sites"), std::vector<std::string>(region.second, "0")) << region.first;
  }
  // score and tree still refuse a region without a site.
  const RunResult s = run({"score", "calls.vcf.gz", "--splits", "quartets", "--region",
                           "chr2:301-600"},
                          in);
  EXPECT_EQ(s.status, 1);
}

// On chromosomes the thin windows are named by position, in a run and in
// the log of its merged pieces.
TEST(GenomeInputs, ThinWindowsAreNamedByPosition) {
  const Inputs in;
  // The 20 windows are 200 / 40 = 5 on chr1 and 600 / 40 = 15 on chr2. The message names the first
  // three thin ones by their starts, 40 apart, and shortens the rest to dots.
  const std::string named = "8 of 20 windows with fewer than 1000 variable sites (at chr1:1, "
                            "chr1:41, chr1:81, ...)";
  std::vector<ScratchFile> pieces;
  for (const std::string chrom : {"chr1", "chr2"}) {
    const RunResult r = run({"windows", "calls.vcf.gz", "--splits", "quartets", "--size", "40",
                             "--min-variable", "1000", "--region", chrom, "--prefix", chrom},
                            in);
    ASSERT_EQ(r.status, 0) << r.err;
    // The prefix is the chromosome's name, so the outputs start with "chr". Three letters are
    // compared because the inputs named calls.* also start with 'c'.
    for (const auto &f : r.files)
      if (f.first.compare(0, 3, "chr") == 0) pieces.push_back({f.first, f.second});
  }
  const RunResult merged =
      flatrank_test::run_program({"merge", "chr1", "chr2", "--prefix", "merged"}, pieces);
  ASSERT_EQ(merged.status, 0) << merged.err;
  // Neither piece alone has 20 windows, so this text can appear only if merge adds up the counts
  // of both and writes the warning anew.
  EXPECT_NE(output(merged, "merged.log").find("warning: " + named), std::string::npos)
      << output(merged, "merged.log");
  const RunResult whole = run({"windows", "calls.vcf.gz", "--splits", "quartets", "--size", "40",
                               "--min-variable", "1000"},
                              in);
  EXPECT_NE(whole.err.find(named), std::string::npos) << whole.err;
}

// Three loci as a folder of files and as one alignment with their partition.
std::vector<ScratchFile> three_loci() {
  // The folder and aln.fasta must stay in step, as the tests below expect equal results from them.
  // The locus files list the taxa in different orders, and geneB has no z, so aln.fasta joins the
  // rows by name and gives z five N at 11-15. The partition's ranges follow from the lengths 10, 5
  // and 5.
  return {
      {"loci", "", true},
      {"loci/geneA.fasta", ">x\nACGTACGTAA\n>y\nACGAACGTAC\n>z\nACTTACGTAG\n>w\nTCTTACGTAG\n"},
      {"loci/geneB.fasta", ">x\nGGATT\n>y\nGGCTA\n>w\nGCCTT\n"},
      {"loci/geneC.fasta", ">z\nTTAGC\n>x\nTAAGC\n>y\nTCAGG\n>w\nTCAGC\n"},
      {"aln.fasta", ">x\nACGTACGTAAGGATTTAAGC\n>y\nACGAACGTACGGCTATCAGG\n"
                    ">z\nACTTACGTAGNNNNNTTAGC\n>w\nTCTTACGTAGGCCTTTCAGC\n"},
      {"parts", "DNA, geneA = 1-10\nDNA, geneB = 11-15\nDNA, geneC = 16-20\n"},
      {"split", "x,y\n"},
      {"halves", "a = 1-10\nb = 11-20\n"}};
}

TEST(GenomeInputs, WindowsPerLocusFromAPartitionAndFromLocusFiles) {
  const std::vector<ScratchFile> files = three_loci();
  const RunResult folder = flatrank_test::run_program(
      {"windows", "loci", "--splits", "split", "--min-variable", "0", "--bedgraph"}, files);
  const RunResult partition = flatrank_test::run_program(
      {"windows", "aln.fasta", "--loci", "parts", "--splits", "split", "--min-variable", "0"},
      files);
  ASSERT_EQ(folder.status, 0) << folder.err;
  ASSERT_EQ(partition.status, 0) << partition.err;
  const Table t = parse_tsv(output(folder, "flatrank.scores.tsv"));
  EXPECT_EQ(column(t, "locus"), (std::vector<std::string>{"geneA", "geneB", "geneC"}));
  // The table counts along the joined alignment, so geneB starts at 11 because geneA ends at 10.
  // The bedGraph checked below counts within the locus, from 0 and with the end excluded: geneC's
  // 16-20 becomes 0 to 5.
  EXPECT_EQ(column(t, "start"), (std::vector<std::string>{"1", "11", "16"}));
  EXPECT_EQ(column(t, "end"), (std::vector<std::string>{"10", "15", "20"}));
  EXPECT_EQ(column(t, "sites"), (std::vector<std::string>{"10", "0", "5"}));  // z is N in geneB
  EXPECT_EQ(output(partition, "flatrank.scores.tsv"), output(folder, "flatrank.scores.tsv"));
  // The track places each locus's window from its own first site.
  EXPECT_NE(output(folder, "flatrank.bedgraph").find("\ngeneC\t0\t5\t"), std::string::npos)
      << output(folder, "flatrank.bedgraph");
}

// The files' loci are the units of the tree's votes and of the bootstraps
// as a partition file's are; --loci given still wins, --block draws blocks.
TEST(GenomeInputs, LocusFilesAreTheUnitsOfTreeAndBootstrap) {
  const std::vector<ScratchFile> files = three_loci();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"tree", "--bootstrap", "6"}, "flatrank.tree.nwk"},
      {{"score", "--splits", "split", "--bootstrap", "6"}, "flatrank.scores.tsv"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first[0]);
    std::vector<std::string> on_folder = c.first, on_partition = c.first;
    // Puts the input right after the subcommand, ahead of the options: "tree loci --bootstrap 6"
    // against "tree aln.fasta --bootstrap 6 --loci parts".
    on_folder.insert(on_folder.begin() + 1, "loci");
    on_partition.insert(on_partition.begin() + 1, "aln.fasta");
    on_partition.insert(on_partition.end(), {"--loci", "parts"});
    const RunResult folder = flatrank_test::run_program(on_folder, files);
    const RunResult partition = flatrank_test::run_program(on_partition, files);
    ASSERT_EQ(folder.status, 0) << folder.err;
    ASSERT_EQ(partition.status, 0) << partition.err;
    // No seed is passed, so equal output also needs both runs to draw the same replicates from the
    // same loci in the same order.
    EXPECT_EQ(output(folder, c.second), output(partition, c.second));
    const std::string log = output(folder, "flatrank.log");
    EXPECT_NE(log.find("loci: the alignment's files, each file a locus\nloci read: 3\n"),
              std::string::npos)
        << log;
    // The folder holds three loci and halves names two, so the count in the log shows which of
    // them was used.
    std::vector<std::string> explicit_loci = on_folder;
    explicit_loci.insert(explicit_loci.end(), {"--loci", "halves"});
    const RunResult halves = flatrank_test::run_program(explicit_loci, files);
    ASSERT_EQ(halves.status, 0) << halves.err;
    EXPECT_NE(output(halves, "flatrank.log").find("loci: halves\nloci read: 2\n"),
              std::string::npos);
    std::vector<std::string> blocks = on_folder;
    blocks.insert(blocks.end(), {"--block", "2"});
    const RunResult b = flatrank_test::run_program(blocks, files);
    ASSERT_EQ(b.status, 0) << b.err;
    // With blocks as the units drawn, the log must not report any loci, although the input is
    // still the folder of locus files.
    EXPECT_EQ(output(b, "flatrank.log").find("loci read"), std::string::npos);
  }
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
  // Both lengths divide evenly by 40, so --last-window adds no row here. The windows run to the
  // lengths in the header, past the last sites at 155 and 229.
  ASSERT_EQ(end.size(), 5u + 15u);
  // Without the header's lengths, chr1 ends at its last record, 155: the
  // last window is the shorter 121-155.
  std::vector<ScratchFile> files = in.files();
  // The index is replaced together with the VCF because it holds offsets into that very compressed
  // file.
  const Bgzipped plain = bgzip_and_index(vcf_text(vcf_records(), false));
  files[0].content = plain.gz;
  files[1].content = plain.tbi;
  const RunResult s = flatrank_test::run_program(
      {"windows", "calls.vcf.gz", "--splits", "quartets", "--size", "40", "--min-sites", "5",
       "--min-variable", "0", "--last-window"},
      files);
  ASSERT_EQ(s.status, 0) << s.err;
  const Table u = parse_tsv(output(s, "flatrank.scores.tsv"));
  // Row 0 is the header, so row 4 is the fourth window, after 1-40, 41-80 and 81-120. Columns 0
  // and 1 are the start and the end.
  EXPECT_EQ(u[4][0], "121");
  EXPECT_EQ(u[4][1], "155");
  EXPECT_EQ(u[4].back(), "chr1");
  // The bedGraph holds each split's scores at the windows' places.
  std::istringstream bg(output(r, "flatrank.bedgraph"));
  std::string line;
  // Starts at -1 so that the first "track" line makes it 0. The score of split number track is
  // then in column 4 + track of the table.
  int track = -1;
  size_t row = 0;
  while (std::getline(bg, line)) {
    if (line.compare(0, 5, "track") == 0) {
      track++;
      // Every track goes through the windows from the top again, so the table row starts over as
      // well. Row counts data rows; row + 1 skips the header.
      row = 0;
      continue;
    }
    const std::vector<std::string> cells = parse_tsv(line)[0];
    ASSERT_EQ(cells.size(), 4u) << line;
    while (row + 1 < t.size() && t[row + 1][4 + track] == "NA") row++;
    // The loop above passes over windows scored NA, which have no line in the bedGraph. If it runs
    // out of rows, the track has a line that no window accounts for, and the test stops before
    // reading past the table.
    ASSERT_LT(row + 1, t.size());
    const std::vector<std::string> &w = t[row + 1];
    EXPECT_EQ(cells[0], w.back());
    // A bedGraph start counts from 0 and its end is excluded, so the table's 41-80 is written as
    // 40 and 80: only the start shifts.
    EXPECT_EQ(std::stol(cells[1]), std::stol(w[0]) - 1);
    EXPECT_EQ(cells[2], w[1]);
    EXPECT_EQ(cells[3], w[4 + track]);
    row++;
  }
  // Counting from 0, a last track of 2 means three tracks, one for each line of the quartets file.
  EXPECT_EQ(track, 2);
  EXPECT_NE(output(r, "flatrank.bed").find("\nchr1\t0\t40\tana,"), std::string::npos);
}

TEST(GenomeInputs, VariantSitesOnlyAreWarnedOf) {
  std::vector<VcfRecord> records;
  // An alt of "." marks a record without an alternative allele; dropping these leaves a VCF in
  // which each record is a variant.
  for (const VcfRecord &v : vcf_records())
    if (v.alt != ".") records.push_back(v);
  const RunResult r = flatrank_test::run_program(
      {"score", "variants.vcf", "--splits", "quartets"},
      {{"variants.vcf", vcf_text(records)}, {"quartets", "ana,bo\n"}});
  // Such a file is still scored, so the run succeeds; the warning must reach both standard error
  // and the log.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: variants.vcf: the VCF holds variant sites only"),
            std::string::npos)
      << r.err;
  EXPECT_NE(output(r, "flatrank.log").find("warning: variants.vcf: the VCF holds variant sites"),
            std::string::npos);
}

TEST(GenomeInputs, MalformedFilesFailInOneLineAndWriteNothing) {
  const Inputs in;
  // A BGZF file ends with an empty block of 28 bytes. Cutting just that leaves all the data
  // readable, so only the absent end marker shows that the file is truncated.
  const std::string cut = in.vcf.gz.substr(0, in.vcf.gz.size() - 28);
  std::string unequal = maf_text();
  // Makes one row of a block a base longer than the others, which breaks the rule that all rows of
  // a MAF block have equal length.
  unequal.replace(unequal.find("GGCT"), 4, "GGCTA");
  // A gVCF reference block among the sites (END not in the header: htslib
  // keeps it as text).
  std::vector<VcfRecord> records = vcf_records();
  // Inserted at index 6, the block is the seventh record, which is the "record 7" of the expected
  // messages.
  records.insert(records.begin() + 6, {"chr1", 6, "C", "<NON_REF>", "PASS", {"0/0", "0/0", "0/0", "0/0"}, "", ""});
  std::string gvcf = vcf_text(records);
  // The 18 characters replaced run from the alternative allele to the "." of the empty INFO field,
  // so only INFO changes, to END=40.
  gvcf.replace(gvcf.find("<NON_REF>\t.\tPASS\t."), 18, "<NON_REF>\t.\tPASS\tEND=40");
  const std::string declared = "##INFO=<ID=END,Number=1,Type=Integer,Description=\"end\">\n";
  // Works on a copy, so gvcf itself keeps END undeclared. Both forms must be refused with the same
  // message, whether END is read as a declared integer or as text.
  const std::string gvcf_declared = std::string(gvcf).insert(gvcf.find("##FORMAT"), declared);
  // The file is added to the usual inputs. Cases whose fault lies in the arguments need no file of
  // their own and carry an empty one named x.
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
      {{"score", "blocks.g.vcf", "--splits", "quartets"}, {"blocks.g.vcf", gvcf}, "blocks.g.vcf: record 7 (chr1:6) is a reference block of a gVCF (INFO END=40)"},
      {{"score", "blocks.g.vcf", "--splits", "quartets"}, {"blocks.g.vcf", gvcf_declared}, "blocks.g.vcf: record 7 (chr1:6) is a reference block of a gVCF (INFO END=40)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<ScratchFile> files = in.files();
    files.push_back(c.file);
    const RunResult r = flatrank_test::run_program(c.args, files);
    EXPECT_EQ(r.status, 1);
    // Each message is only a part of the line, so the newline count below is what ensures that
    // nothing else is printed.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The cases set no prefix, so an output would be named flatrank.something; no input's name
    // contains that text.
    for (const auto &f : r.files) EXPECT_EQ(f.first.find("flatrank."), std::string::npos) << f.first;
  }
}

}  // namespace
