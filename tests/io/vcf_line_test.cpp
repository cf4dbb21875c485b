// The VCF reader's fast path: the plain records read from their line as
// htslib's parser reads them, every other line left to the parser; the same
// records read both ways give the same codes, skips, log and messages.
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "genome_files.h"
#include "io.h"
#include "io_files.h"
#include "vcf_line.h"

namespace {

using io_test::scratch_file;

const char kHeader[] =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=chr1,length=100>\n"
    "##FILTER=<ID=q10,Description=\"low\">\n"
    "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"depth\">\n"
    "##INFO=<ID=AF,Number=A,Type=Float,Description=\"frequency\">\n"
    "##INFO=<ID=DB,Number=0,Type=Flag,Description=\"known\">\n"
    "##INFO=<ID=END,Number=1,Type=Integer,Description=\"end\">\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"genotype\">\n"
    "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"depth\">\n"
    "##FORMAT=<ID=GQ,Number=1,Type=Float,Description=\"quality\">\n"
    "##FORMAT=<ID=FT,Number=1,Type=String,Description=\"filter\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tana\tbo\n"
    "chr1\t1\t.\tA\t.\tQ\tPASS\t.\tGT\t0/0\t0/0\n";

// Records after the header's chr1:1 (A in both samples), with Q for QUAL.
struct LineCase {
  const char *name;
  const char *lines;
  bool plain;           // whether the fast path takes the first line
  const char *rows;     // ana's and bo's rows, or with --haplotypes ana_1/ana_2/bo_1/bo_2
  const char *haplotypes;
  const char *message;  // instead of rows: the start of the message after the path
};

const LineCase kCases[] = {
    {"unphased and phased heterozygotes", "chr1\t2\t.\tC\tT\tQ\tPASS\t.\tGT\t0/1\t1|0\n", true,
     "AY/AY", "AN/AN/AT/AC", ""},
    {"missing alleles", "chr1\t2\t.\tC\tT\tQ\tPASS\t.\tGT\t./.\t0|.\n", true, "AN/AN",
     "AN/AN/AC/AN", ""},
    {"haploid beside diploid", "chr1\t2\t.\tC\tT\tQ\t.\t.\tGT\t1\t0/1\n", true, "AT/AY",
     "AT/AN/AN/AN", ""},
    {"triploid", "chr1\t2\t.\tA\tC\tQ\tPASS\t.\tGT\t0/1/1\t0/0/0\n", true, "AM/AA", "",
     "record 2 (chr1:2) holds genotypes of ploidy 3; --haplotypes reads diploids"},
    {"multi-allelic", "chr1\t2\t.\tA\tC,G,T\tQ\tPASS\t.\tGT\t1/2\t3|3\n", true, "AS/AT",
     "AN/AN/AT/AT", ""},
    {"invariant", "chr1\t2\t.\tG\t.\tQ\tPASS\t.\tGT\t0/0\t0|0\n", true, "AG/AG", "AG/AG/AG/AG",
     ""},
    {"filtered", "chr1\t2\t.\tA\tC\tQ\tq10\t.\tGT\t0/1\t1/1\n", true, "A/A", "A/A/A/A", ""},
    {"PASS among other filters", "chr1\t2\t.\tC\tT\tQ\tq10;PASS\t.\tGT\t0/1\t1/1\n", true,
     "AY/AT", "AN/AN/AT/AT", ""},
    {"REF of two bases", "chr1\t2\t.\tCT\tC\tQ\tPASS\t.\tGT\t0/1\t1/1\n", true, "A/A",
     "A/A/A/A", ""},
    {"alleles not one base", "chr1\t2\t.\tA\tACG,*\tQ\tPASS\t.\tGT\t1/1\t0|2\n", true, "AN/AN",
     "AN/AN/AA/AN", ""},
    {"lower case and N", "chr1\t2\t.\ta\tn\tQ\tPASS\t.\tGT\t0/1\t0/0\n", true, "AN/AA",
     "AN/AN/AA/AA", ""},
    {"FORMAT keys after GT", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT:DP:GQ:FT\t0/1:12:30.5:ok\t1|1:.:.:.\n",
     true, "AR/AG", "AN/AN/AG/AG", ""},
    {"fewer subfields than keys", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT:DP\t0/1\t1|1:3\n", true,
     "AR/AG", "AN/AN/AG/AG", ""},
    {"INFO keys", "chr1\t2\t.\tA\tG\tQ\tPASS\tDP=10;AF=0.5;DB\tGT\t0/1\t1|1\n", true, "AR/AG",
     "AN/AN/AG/AG", ""},
    {"positions out of order",
     "chr1\t3\t.\tA\tG\tQ\tPASS\t.\tGT\t0/1\t1|1\nchr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT\t0/1\t1|1\n",
     true, "", "", "record 3 (chr1:2) comes after position 3; the file must be sorted by position"},
    {"position repeated", "chr1\t1\t.\tC\tG\tQ\tPASS\t.\tGT\t1/1\t1|1\n", true, "A/A", "A/A/A/A",
     ""},
    // Left to htslib:
    {"INFO END on a variant", "chr1\t2\t.\tA\tG\tQ\tPASS\tEND=2\tGT\t0/1\t1|1\n", false, "AR/AG",
     "AN/AN/AG/AG", ""},
    {"gVCF reference block", "chr1\t2\t.\tA\t<NON_REF>\tQ\t.\tEND=20\tGT\t0/0\t0/0\n", false, "",
     "", "record 2 (chr1:2) is a reference block of a gVCF (INFO END=20)"},
    {"allele beyond ALT", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT\t0/5\t1|1\n", false, "AN/AG",
     "AN/AN/AG/AG", ""},
    {"allele not a number", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT\tA/1\t1|1\n", false, "", "",
     "the file is truncated or damaged after record 1"},
    {"too few columns", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT\t0/1\n", false, "", "",
     "record 2 cannot be read as VCF"},
    // htslib reads a line cut after POS as a record of no allele.
    {"no column after POS", "chr1\t2\n", false, "", "",
     "record 2 (chr1:2) cannot be read as VCF: it has no REF allele (too few columns)"},
    {"an empty column", "chr1\t2\t\tA\tG\tQ\tPASS\t.\tGT\t0/1\t1|1\n", false, "AR/AG",
     "AN/AN/AG/AG", ""},
    {"a field after the samples", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT\t0/1\t1|1\tmore\n", false,
     "AR/AG", "AN/AN/AG/AG", ""},
    {"subfield beyond FORMAT", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT\t0/1:3\t1|1\n", false, "", "",
     "record 2 cannot be read as VCF"},
    {"not a number in FORMAT", "chr1\t2\t.\tA\tG\tQ\tPASS\t.\tGT:DP\t0/1:x\t1|1\n", false, "", "",
     "record 2 cannot be read as VCF"},
    // htslib adds the undefined name to the header; the next line is plain.
    {"FILTER not in the header",
     "chr1\t2\t.\tA\tG\tQ\tlow\t.\tGT\t0/1\t1|1\nchr1\t3\t.\tA\tG\tQ\tlow\t.\tGT\t0/1\t1|1\n",
     false, "A/A", "A/A/A/A", ""},
    {"chromosome not in the header",
     "chrX\t5\t.\tA\tC\tQ\tPASS\t.\tGT\t0/1\t1|1\nchrX\t6\t.\tA\tC\tQ\tPASS\t.\tGT\t1/1\t0|1\n",
     false, "AMC/ACM", "ANC/ANC/ACA/ACC", ""},
};

std::string with_qual(std::string text, const char *qual) {
  for (size_t at; (at = text.find("\tQ\t")) != std::string::npos;)
    text.replace(at + 1, 1, qual);
  return text;
}

// What reading path gives: the rows joined by '/' and the log's notes, or
// the message with the path as FILE.
std::string outcome(const std::string &path, const read_options &o) {
  alignment aln = {};
  io_error err = {};
  const char *p = path.c_str();
  std::string got;
  if (!read_alignments(1, &p, &o, &aln, &err)) {
    got = err.text;
    if (got.compare(0, path.size(), path) == 0) got = "FILE" + got.substr(path.size());
    return got;
  }
  for (int t = 0; t < aln.taxa; t++) got += (t ? "/" : "") + std::string(aln.rows[t]);
  for (int n = 0; n < aln.notes; n++) got += "\n" + std::string(aln.note[n]);
  free_alignment(&aln);
  return got;
}

// Whether the case's first line is plain, and then that htslib's parser
// reads it to the same site (its genotypes through htslib's own getter).
void check_first_line(const LineCase &c) {
  const std::string path = scratch_file("first.vcf", kHeader);
  htsFile *fp = hts_open(path.c_str(), "r");
  ASSERT_TRUE(fp);
  bcf_hdr_t *hdr = bcf_hdr_read(fp);
  ASSERT_TRUE(hdr);
  std::string line = with_qual(c.lines, ".");
  line = line.substr(0, line.find('\n'));
  vcf_line_cache cache;
  vcf_site site = {};
  const bool plain = read_plain_line(line.c_str(), line.size(), hdr, 2, &cache, &site);
  EXPECT_EQ(plain, c.plain);
  bcf1_t *rec = bcf_init();
  kstring_t text = {line.size(), line.size() + 1, strdup(line.c_str())};
  if (plain) {
    ASSERT_EQ(vcf_parse(&text, hdr, rec), 0);
    bcf_unpack(rec, BCF_UN_ALL);
    EXPECT_EQ(site.rid, rec->rid);
    EXPECT_EQ(site.pos, rec->pos + 1);
    EXPECT_EQ(site.passes, rec->d.n_flt == 0 || bcf_has_filter(hdr, rec, (char *)"PASS"));
    ASSERT_EQ(site.alleles, rec->n_allele);
    for (int a = 0; a < rec->n_allele; a++)
      EXPECT_EQ(site.bits[a], vcf_allele_bits(rec->d.allele[a], strlen(rec->d.allele[a])));
    int32_t *gt = NULL;
    int room = 0;
    const int n = bcf_get_genotypes(hdr, rec, &gt, &room);
    EXPECT_EQ(site.ploidy * 2, n);
    EXPECT_EQ(site.gt, std::vector<int32_t>(gt, gt + (n > 0 ? n : 0)));
    free(gt);
  }
  free(text.s);
  bcf_destroy(rec);
  bcf_hdr_destroy(hdr);
  hts_close(fp);
}

TEST(VcfLines, PlainLinesReadAsHtslibReadsThemTheRestLeftToIt) {
  for (const LineCase &c : kCases) {
    SCOPED_TRACE(c.name);
    check_first_line(c);
    // QUAL "+1" is htslib's 1 but not plain: that copy goes through vcf_parse.
    const std::string fast = with_qual(std::string(kHeader) + c.lines, ".");
    const std::string parsed = with_qual(std::string(kHeader) + c.lines, "+1");
    read_options plain = {}, haplotypes = {}, all = {};
    haplotypes.haplotypes = 1;
    all.all_records = 1;
    for (const read_options &o : {plain, haplotypes, all}) {
      const std::string got = outcome(scratch_file("fast.vcf", fast), o);
      EXPECT_EQ(got, outcome(scratch_file("parsed.vcf", parsed), o));
      if (o.all_records) continue;
      const std::string want = o.haplotypes ? c.haplotypes : c.rows;
      if (want.empty())
        EXPECT_EQ(got.rfind("FILE: " + std::string(c.message), 0), 0u) << got;
      else
        EXPECT_EQ(got.substr(0, got.find('\n')), want);
    }
    // Through the index, each line handed over by the region's iterator.
    const genome_test::Bgzipped fast_gz = genome_test::bgzip_and_index(fast);
    const genome_test::Bgzipped parsed_gz = genome_test::bgzip_and_index(parsed);
    if (fast_gz.gz.empty() || parsed_gz.gz.empty()) continue;
    const std::string fast_path = scratch_file("fast.vcf.gz", fast_gz.gz);
    const std::string parsed_path = scratch_file("parsed.vcf.gz", parsed_gz.gz);
    scratch_file("fast.vcf.gz.tbi", fast_gz.tbi);
    scratch_file("parsed.vcf.gz.tbi", parsed_gz.tbi);
    read_options region = {};
    region.region = "chr1";
    EXPECT_EQ(outcome(fast_path, region), outcome(parsed_path, region));
  }
}

// A compressed VCF laid out in BGZF blocks of given texts, one of them
// maybe cut short (the end-of-file block still after it).
struct BlockCase {
  const char *name;
  std::vector<std::string> blocks;  // QUAL Q as in kHeader
  int truncated;                    // the block cut to half its bytes, -1 none
  const char *rows;                 // ana's and bo's, or the message after the path
};

const std::string kRecord2 = "chr1\t2\t.\tC\tT\tQ\tPASS\t.\tGT\t0/1\t1|0";
const std::string kRecord3 = "chr1\t3\t.\tG\t.\tQ\tPASS\t.\tGT\t0/0\t0|0";

const BlockCase kBlockCases[] = {
    {"records after the header's block", {kHeader, kRecord2 + "\n", kRecord3 + "\n"}, -1,
     "AYG/AYG"},
    {"a record split across blocks",
     {kHeader + kRecord2.substr(0, 9), kRecord2.substr(9) + "\n" + kRecord3 + "\n"}, -1,
     "AYG/AYG"},
    {"a record over three blocks",
     {kHeader, kRecord2.substr(0, 7), kRecord2.substr(7, 12), kRecord2.substr(19) + "\n"}, -1,
     "AY/AY"},
    {"the last line without a newline", {kHeader + kRecord2 + "\n" + kRecord3}, -1, "AYG/AYG"},
    {"the last line split and without a newline",
     {kHeader + kRecord2 + "\n" + kRecord3.substr(0, 20), kRecord3.substr(20)}, -1, "AYG/AYG"},
    {"CRLF", {kHeader, kRecord2 + "\r\n" + kRecord3 + "\r\n"}, -1, "AYG/AYG"},
    {"CR and LF in two blocks", {kHeader + kRecord2 + "\r", "\n" + kRecord3 + "\r\n"}, -1,
     "AYG/AYG"},
    {"a block cut after whole records", {kHeader + kRecord2 + "\n", kRecord3 + "\n"}, 1,
     "the file is truncated or damaged after record 2"},
    // htslib hands on the record's part before the damaged block as a line.
    {"a block cut within a record",
     {kHeader + kRecord2.substr(0, 9), kRecord2.substr(9) + "\n", kRecord3 + "\n"}, 1,
     "the file is truncated or damaged after record 2"},
};

// The blocks compressed one by one, block k cut to half its bytes.
std::string bgzf_blocks(const std::vector<std::string> &blocks, int truncated) {
  char dir[] = "/tmp/blocks_XXXXXX";
  if (!mkdtemp(dir)) return "";
  const std::string path = std::string(dir) + "/blocks.gz";
  BGZF *out = bgzf_open(path.c_str(), "w");
  std::vector<size_t> ends; // of each block in the compressed bytes
  for (const std::string &b : blocks) {
    if (bgzf_write(out, b.data(), b.size()) != (ssize_t)b.size() || bgzf_flush(out) != 0) break;
    ends.push_back((size_t)(bgzf_tell(out) >> 16));
  }
  bgzf_close(out);
  std::string gz = flatrank_test::read_whole_file(path);
  unlink(path.c_str());
  rmdir(dir);
  if (ends.size() != blocks.size()) return "";
  if (truncated >= 0) {
    const size_t from = truncated ? ends[truncated - 1] : 0, to = ends[truncated];
    gz.erase(from + (to - from) / 2, (to - from) - (to - from) / 2);
  }
  return gz;
}

// Every line of a compressed file as a reading of lines gives it, and the
// code that ended it.
template <typename Next>
std::vector<std::string> lines_of(const std::string &path, Next next) {
  BGZF *in = bgzf_open(path.c_str(), "r");
  std::vector<std::string> lines;
  kstring_t text = {0, 0, NULL};
  long got;
  while ((got = next(in, &text, &lines)) >= 0) {}
  lines.push_back("end " + std::to_string(got));
  free(text.s);
  bgzf_close(in);
  return lines;
}

TEST(VcfLines, LinesOfCompressedBlocksAsHtslibSplitsThem) {
  for (const BlockCase &c : kBlockCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> blocks;
    for (const std::string &b : c.blocks) blocks.push_back(with_qual(b, "."));
    const std::string path = scratch_file("blocks.vcf.gz", bgzf_blocks(blocks, c.truncated));
    const auto htslib = lines_of(path, [](BGZF *in, kstring_t *text, std::vector<std::string> *l) {
      const long got = bgzf_getline(in, '\n', text);
      if (got >= 0) l->push_back(std::string(text->s, text->l));
      return got;
    });
    const auto blockwise = lines_of(path, [](BGZF *in, kstring_t *text, std::vector<std::string> *l) {
      const char *line = NULL;
      const long got = vcf_bgzf_line(in, text, &line);
      if (got >= 0) l->push_back(std::string(line, (size_t)got));
      return got;
    });
    EXPECT_EQ(blockwise, htslib);
    std::string got = outcome(path, {});
    if (c.truncated < 0) {
      std::string text;
      for (const std::string &b : blocks) text += b;
      EXPECT_EQ(got, outcome(scratch_file("blocks.vcf", text), {}));
      got = got.substr(0, got.find('\n'));
    } else {
      got = got.substr(got.find(": ") + 2);
    }
    EXPECT_EQ(got, c.rows);
  }
}

}  // namespace
