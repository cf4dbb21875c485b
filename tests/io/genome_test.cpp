// VCF/BCF, MAF and loci read into the same record as FASTA: rows, chromosomes
// and positions, a region through the index, and malformed files refused in
// one line naming the file and the place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "genome_files.h"
#include "io.h"
#include "io_files.h"

namespace {

using io_test::scratch_file;
using namespace genome_test;

// A record read, released at the end of the test.
struct Read {
  alignment aln = {};
  io_error err = {};
  int ok = 0;
  Read(const std::vector<std::string> &paths, const read_options &o = read_options()) {
    std::vector<const char *> p;
    for (const std::string &s : paths) p.push_back(s.c_str());
    ok = read_alignments((int)p.size(), p.data(), &o, &aln, &err);
  }
  ~Read() { free_alignment(&aln); }
  std::string rows_as_fasta() const {
    std::string f;
    for (int t = 0; t < aln.taxa; t++) f += ">" + std::string(aln.names[t]) + "\n" + aln.rows[t] + "\n";
    return f;
  }
  std::vector<long> positions() const {
    return std::vector<long>(aln.chromosomes.position, aln.chromosomes.position + aln.sites);
  }
};

std::string bgzipped_fixture(const std::string &name, const std::string &text) {
  const Bgzipped b = bgzip_and_index(text);
  const std::string path = scratch_file(name, b.gz);
  scratch_file(name + ".tbi", b.tbi);
  return path;
}

TEST(GenomeFiles, VcfReadsAsItsFastaWithChromosomesAndPositions) {
  const std::vector<VcfRecord> records = vcf_records();
  const std::string plain = scratch_file("calls.vcf", vcf_text(records));
  const std::string gz = bgzipped_fixture("calls.vcf.gz", vcf_text(records));
  for (const std::string &path : {plain, gz}) {
    SCOPED_TRACE(path);
    Read r({path});
    ASSERT_TRUE(r.ok) << r.err.text;
    EXPECT_STREQ(r.aln.format, "VCF");
    EXPECT_EQ(r.rows_as_fasta(), vcf_as_fasta(records));
    const site_places &c = r.aln.chromosomes;
    ASSERT_EQ(c.count, 2);
    EXPECT_STREQ(c.names[0], "chr1");
    EXPECT_STREQ(c.names[1], "chr2");
    EXPECT_EQ(c.end[0], 200);  // the header's lengths
    EXPECT_EQ(c.end[1], 600);
    std::vector<long> want;
    for (const VcfRecord &v : records)
      if (!v.codes.empty()) want.push_back(v.pos);
    EXPECT_EQ(r.positions(), want);
    EXPECT_EQ(c.first[1], 154);  // 4 of the 6 first records and 150 more on chr1
    EXPECT_FALSE(r.aln.variant_only);
  }
}

TEST(GenomeFiles, VcfOptionsHaplotypesAndAllRecords) {
  const std::vector<VcfRecord> records = vcf_records();
  const std::string path = scratch_file("opts.vcf", vcf_text(records));
  read_options o = {};
  o.haplotypes = 1;
  Read h({path}, o);
  ASSERT_TRUE(h.ok) << h.err.text;
  ASSERT_EQ(h.aln.taxa, 8);
  EXPECT_STREQ(h.aln.names[0], "ana_1");
  EXPECT_STREQ(h.aln.names[7], "dee_2");
  int site = 0;
  for (const VcfRecord &v : records) {
    if (v.codes.empty()) continue;
    for (int t = 0; t < 8; t++) EXPECT_EQ(h.aln.rows[t][site], v.haplotypes[(size_t)t]) << v.pos;
    site++;
  }
  o = read_options();
  o.all_records = 1;
  Read all({path}, o);
  ASSERT_TRUE(all.ok) << all.err.text;
  EXPECT_EQ(all.aln.sites, h.aln.sites + 1);  // the filtered record too
}

TEST(GenomeFiles, VcfRegionThroughTheIndex) {
  const std::vector<VcfRecord> records = vcf_records();
  const std::string path = bgzipped_fixture("region.vcf.gz", vcf_text(records, false));
  read_options o = {};
  o.region = "chr2:50-120";
  Read r({path}, o);
  ASSERT_TRUE(r.ok) << r.err.text;
  EXPECT_EQ(r.rows_as_fasta(), vcf_as_fasta(records, "chr2", 50, 120));
  ASSERT_EQ(r.aln.chromosomes.count, 1);
  EXPECT_EQ(r.positions().front(), 51);
  EXPECT_EQ(r.positions().back(), 119);
  // Without lengths in the header, records past the region make its end
  // the chromosome's covered end.
  EXPECT_EQ(r.aln.chromosomes.end[0], 120);
  o.region = "chr1";
  Read whole({path}, o);
  ASSERT_TRUE(whole.ok) << whole.err.text;
  EXPECT_EQ(whole.rows_as_fasta(), vcf_as_fasta(records, "chr1"));
  EXPECT_EQ(whole.aln.chromosomes.end[0], 155);  // its last record
  // A plain file has no index.
  const std::string plain = scratch_file("region.vcf", vcf_text(records));
  Read none({plain}, o);
  EXPECT_FALSE(none.ok);
  EXPECT_NE(std::string(none.err.text).find(plain + ": --region needs the file's index"),
            std::string::npos)
      << none.err.text;
}

// A region without a site is refused, or with empty_region read as its
// chromosome with no sites, ending where the whole file's windows would;
// a chromosome of the header without records is such a region too, not
// the whole file.
TEST(GenomeFiles, VcfRegionWithoutASite) {
  const std::vector<VcfRecord> records = vcf_records();
  std::string text = vcf_text(records);
  text.insert(text.find("##FILTER"), "##contig=<ID=chr3,length=50>\n");
  const std::string path = bgzipped_fixture("empty.vcf.gz", text);
  const std::string unsized = bgzipped_fixture("unsized.vcf.gz", vcf_text(records, false));
  const struct {
    std::string path, region;
    long end;
  } cases[] = {
      {path, "chr3", 0},               // no record on it
      {path, "chr2:300-400", 400},     // records before, the header's length beyond
      {path, "chr2:590-700", 600},     // cut at the chromosome's length
      {unsized, "chr2:300-400", 0},    // no length: the chromosome ends at its last record
      {unsized, "chr2:12-12", 12},     // between two records
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " " + c.region);
    read_options o = {};
    o.region = c.region.c_str();
    Read refused({c.path}, o);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(std::string(refused.err.text).find("no record of the region is a site"),
              std::string::npos)
        << refused.err.text;
    o.empty_region = 1;
    Read r({c.path}, o);
    ASSERT_TRUE(r.ok) << r.err.text;
    EXPECT_EQ(r.aln.sites, 0);
    EXPECT_EQ(r.aln.taxa, 4);
    ASSERT_EQ(r.aln.chromosomes.count, 1);
    EXPECT_EQ(r.aln.chromosomes.first[1], 0);
    EXPECT_EQ(r.aln.chromosomes.end[0], c.end);
  }
}

// A region's log names the genome's chromosomes, every one of a draft's
// many, which merge checks its pieces against.
TEST(GenomeFiles, VcfRegionNamesEveryChromosomeOfTheGenome) {
  std::vector<VcfRecord> records;
  for (int c = 0; c < 120; c++) {
    char chrom[8];
    snprintf(chrom, sizeof chrom, "c%03d", c);
    records.push_back({chrom, 1, "A", ".", "PASS", {"0/0", "0/0", "0/0", "0/0"}, "AAAA", ""});
  }
  const std::string path = bgzipped_fixture("draft.vcf.gz", vcf_text(records, false));
  read_options o = {};
  o.region = "c007";
  Read r({path}, o);
  ASSERT_TRUE(r.ok) << r.err.text;
  std::string genome;
  for (int i = 0; i < r.aln.notes; i++)
    if (std::string(r.aln.note[i]).compare(0, 19, "genome chromosomes:") == 0) genome = r.aln.note[i];
  // The header's chr1 and chr2 have no record, so no piece need hold them.
  EXPECT_EQ(genome.compare(0, 31, "genome chromosomes: c000, c001,"), 0) << genome;
  EXPECT_EQ(genome.substr(genome.size() - 10), "c118, c119") << genome;
}

TEST(GenomeFiles, VariantSitesOnlyAreMarked) {
  std::vector<VcfRecord> records;
  for (const VcfRecord &v : vcf_records())
    if (v.alt != ".") records.push_back(v);
  Read r({scratch_file("variants.vcf", vcf_text(records))});
  ASSERT_TRUE(r.ok) << r.err.text;
  EXPECT_TRUE(r.aln.variant_only);
}

TEST(GenomeFiles, MafProjectedOnTheReference) {
  const std::string path = scratch_file("aln.maf", maf_text());
  Read r({path});
  ASSERT_TRUE(r.ok) << r.err.text;
  EXPECT_STREQ(r.aln.format, "MAF");
  EXPECT_EQ(r.rows_as_fasta(), maf_as_fasta());
  const site_places &c = r.aln.chromosomes;
  ASSERT_EQ(c.count, 2);
  EXPECT_STREQ(c.names[1], "chr2");
  EXPECT_EQ(c.end[0], 100);
  EXPECT_EQ(c.end[1], 30);
  EXPECT_EQ(r.positions(), (std::vector<long>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 26,
                                              27, 28}));
  std::string notes;
  for (int i = 0; i < r.aln.notes; i++) notes += std::string(r.aln.note[i]) + "\n";
  EXPECT_NE(notes.find("paralogs; its first line taken): 1\n"), std::string::npos) << notes;
  EXPECT_NE(notes.find("reverse strand (complemented): 1\n"), std::string::npos) << notes;
  // Another reference: its own positions, the blocks without it skipped.
  read_options o = {};
  o.reference = "pt";
  Read pt({path}, o);
  ASSERT_TRUE(pt.ok) << pt.err.text;
  EXPECT_EQ(pt.aln.sites, 11);
  EXPECT_STREQ(pt.aln.names[0], "hs");
  // A region of the reference.
  o = read_options();
  o.region = "chr1:13-18";
  Read part({path}, o);
  ASSERT_TRUE(part.ok) << part.err.text;
  EXPECT_EQ(std::string(part.aln.rows[0]), "GTACGG");
}

TEST(GenomeFiles, LociFromAFolderAListAndThePaths) {
  const std::string folder = ::testing::TempDir() + "io_loci";
  mkdir(folder.c_str(), 0700);
  const std::string a = folder + "/geneA.fasta", b = folder + "/geneB.phy", c = folder + "/geneC.fa";
  flatrank_test::write_whole_file(a, ">x\nACGT\n>y\nACGA\n>z\nACTT\n");
  flatrank_test::write_whole_file(b, "2 3\ny  GGC\nx  GGA\n");  // z missing
  flatrank_test::write_whole_file(c, ">z\nTT\n>x\nTA\n>y\nTC\n");
  const std::string list = scratch_file("loci.txt", "# the loci\n" + a + "\n" + b + "\n" + c + "\n");
  const std::string want = ">x\nACGTGGATA\n>y\nACGAGGCTC\n>z\nACTTNNNTT\n";
  for (const std::vector<std::string> &paths :
       {std::vector<std::string>{folder}, {list}, {a, b, c}}) {
    SCOPED_TRACE(paths[0]);
    Read r(paths);
    ASSERT_TRUE(r.ok) << r.err.text;
    EXPECT_EQ(r.rows_as_fasta(), want);
    ASSERT_EQ(r.aln.loci.count, 3);
    EXPECT_STREQ(r.aln.loci.names[1], "geneB");
    EXPECT_EQ(std::vector<int>(r.aln.loci.first, r.aln.loci.first + 4), (std::vector<int>{0, 4, 7, 9}));
  }
}

struct Malformed {
  const char *name;
  std::string content;
  std::string message;  // after the file's path
};

TEST(GenomeFiles, MalformedFilesNameTheFileAndThePlace) {
  const std::string vcf = vcf_text(vcf_records());
  const std::string gz = bgzip_and_index(vcf).gz;
  std::string no_samples = "##fileformat=VCFv4.2\n##contig=<ID=chr1>\n"
                           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\nchr1\t1\t.\tA\t.\t.\t.\t.\n";
  std::string maf = maf_text();
  std::string unequal = maf;
  unequal.replace(unequal.find("GGCT"), 4, "GGCTA");
  std::string unsorted = vcf;
  unsorted += "chr1\t2\t.\tA\t.\t.\tPASS\t.\tGT\t0/0\t0/0\t0/0\t0/0\n";
  const Malformed cases[] = {
      {"cut.vcf.gz", gz.substr(0, gz.size() / 2), "the compressed file is truncated or damaged"},
      // Cut after a whole block: only the missing end-of-file block tells.
      {"noeof.vcf.gz", gz.substr(0, gz.size() - 28),
       "the compressed file is truncated (its last BGZF block, the end-of-file marker, is "
       "missing)"},
      {"nosamples.vcf", no_samples,
       "the VCF holds no samples (its #CHROM line has no column after FORMAT), so it has no taxa"},
      {"unsorted.vcf", unsorted,
       "record 267 (chr1:2): chromosome chr1 appears again after others; the file must be sorted "
       "by chromosome and position"},
      {"unequal.maf", unequal,
       "line 12: the text of 'mm.chr7' has 5 columns, but the block's first line (line 11) has 4"},
      {"badbase.maf", "##maf\na\ns hs.c 0 2 + 9 AX\n\n",
       "line 3, column 2 of the text: 'X' is not a base code"},
  };
  for (const Malformed &m : cases) {
    SCOPED_TRACE(m.name);
    const std::string path = scratch_file(m.name, m.content);
    Read r({path});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(std::string(r.err.text), path + ": " + m.message);
    EXPECT_EQ(r.aln.taxa, 0);
  }
  read_options o = {};
  o.reference = "gorilla";
  const std::string path = scratch_file("ref.maf", maf);
  Read r({path}, o);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(std::string(r.err.text),
            path + ": the reference species 'gorilla' is in no block (the file's species: hs, mm, "
                   "pt, gg)");
}

}  // namespace
