// Small genome files made by the tests: a VCF of four diploid samples on two
// chromosomes with every kind of record that the reader skips or reads as N,
// bgzipped and indexed through htslib, with the rows that it must read; and
// a MAF of the same kind.
#ifndef GENOME_FILES_H
#define GENOME_FILES_H

#include <htslib/bgzf.h>
#include <htslib/tbx.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace genome_test {

// One VCF record and the code each sample must read ("" when skipped).
struct VcfRecord {
  std::string chrom;
  long pos;
  std::string ref, alt, filter;
  std::vector<std::string> gt;  // per sample
  std::string codes;            // per sample: the letter read; "" when skipped
  std::string haplotypes;       // with --haplotypes: two letters per sample
};

const std::vector<std::string> kSamples = {"ana", "bo", "cy", "dee"};

// The records that show each rule, then plain sites drawn at random.
inline std::vector<VcfRecord> vcf_records() {
  std::vector<VcfRecord> r = {
      {"chr1", 1, "A", ".", "PASS", {"0/0", "0|0", "0/0", "0/0"}, "AAAA", "AAAAAAAA"},
      // an unphased and a phased heterozygote, a missing genotype
      {"chr1", 2, "C", "T", "PASS", {"0/1", "1|1", "0|1", "./."}, "YTYN", "NNTTCTNN"},
      {"chr1", 3, "G", "A", "q10", {"0/0", "0/0", "0/0", "0/0"}, "", ""},  // filtered
      {"chr1", 4, "AT", "A", ".", {"0/1", "0/0", "0/0", "0/0"}, "", ""},   // an indel
      // the same position's SNP after the indel is read; an allele of two bases is N
      {"chr1", 4, "A", "G,AC", ".", {"1/2", "0/1", "2/2", "1|0"}, "NRNR", "NNNNNNGA"},
      {"chr1", 5, "T", "C", "PASS", {"1|0", "0/0", "1/1", "0/0"}, "YTCT", "CTTTCCTT"},
  };
  unsigned seed = 12345;
  const char bases[] = "ACGT";
  for (int k = 0; k < 260; k++) {
    const bool second = k >= 150;
    VcfRecord v{second ? "chr2" : "chr1", second ? 11 + (k - 150) * 2 : 6 + k, "", "", "PASS",
                {}, "", ""};
    seed = seed * 1103515245u + 12345u;
    const int ref = (int)(seed >> 16) % 4, alt = (ref + 1 + (int)(seed >> 20) % 3) % 4;
    v.ref = std::string(1, bases[ref]);
    v.alt = (seed >> 24) % 3 == 0 ? "." : std::string(1, bases[alt]);
    for (size_t s = 0; s < kSamples.size(); s++) {
      seed = seed * 1103515245u + 12345u;
      const bool alt_allele = v.alt != "." && (seed >> 16) % 2;
      const char b = alt_allele ? bases[alt] : bases[ref];
      v.gt.push_back(alt_allele ? "1|1" : "0|0");
      v.codes += b;
      v.haplotypes += std::string(2, b);
    }
    r.push_back(v);
  }
  return r;
}

inline std::string vcf_text(const std::vector<VcfRecord> &records, bool with_lengths = true) {
  std::string t = "##fileformat=VCFv4.2\n";
  t += with_lengths ? "##contig=<ID=chr1,length=200>\n##contig=<ID=chr2,length=600>\n"
                    : "##contig=<ID=chr1>\n##contig=<ID=chr2>\n";
  t += "##FILTER=<ID=q10,Description=\"low\">\n";
  t += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
  t += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (const std::string &s : kSamples) t += "\t" + s;
  t += "\n";
  for (const VcfRecord &v : records) {
    t += v.chrom + "\t" + std::to_string(v.pos) + "\t.\t" + v.ref + "\t" + v.alt + "\t.\t" +
         v.filter + "\t.\tGT";
    for (const std::string &g : v.gt) t += "\t" + g;
    t += "\n";
  }
  return t;
}

// The rows that the VCF reads, as FASTA; only the records of chrom (all
// when empty) whose position lies in first .. last.
inline std::string vcf_as_fasta(const std::vector<VcfRecord> &records, const std::string &chrom = "",
                                long first = 1, long last = 1L << 40) {
  std::vector<std::string> rows(kSamples.size());
  for (const VcfRecord &v : records) {
    if (v.codes.empty() || (!chrom.empty() && v.chrom != chrom) || v.pos < first || v.pos > last)
      continue;
    for (size_t s = 0; s < rows.size(); s++) rows[s] += v.codes[s];
  }
  std::string fasta;
  for (size_t s = 0; s < rows.size(); s++) fasta += ">" + kSamples[s] + "\n" + rows[s] + "\n";
  return fasta;
}

// text bgzipped, and its tabix index, as bytes.
struct Bgzipped {
  std::string gz, tbi;
};

inline Bgzipped bgzip_and_index(const std::string &text) {
  char dir[] = "/tmp/genome_XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string path = std::string(dir) + "/calls.vcf.gz";
  BGZF *out = bgzf_open(path.c_str(), "w");
  const bool written = out && bgzf_write(out, text.data(), text.size()) == (ssize_t)text.size();
  if (out) bgzf_close(out);
  if (!written || tbx_index_build(path.c_str(), 0, &tbx_conf_vcf) != 0) return {};
  Bgzipped b = {flatrank_test::read_whole_file(path), flatrank_test::read_whole_file(path + ".tbi")};
  unlink((path + ".tbi").c_str());
  unlink(path.c_str());
  rmdir(dir);
  return b;
}

// A MAF of three blocks on two chromosomes of the reference "hs": the
// second block lacks "pt" and "gg" and holds "mm" twice (paralogs), the third lies
// on the reference's reverse strand; and the alignment it reads, as FASTA
// rows of hs, mm, pt, gg in the order of the positions.
inline std::string maf_text() {
  return "##maf version=1\n"
         "# made by the tests\n"
         "\n"
         "a score=1\n"
         "s hs.chr1 10 6 + 100 ACG-TAC\n"
         "s mm.chr7 0 7 + 50 ACGGTAC\n"
         "s pt.chr1 3 6 + 90 ACT-TAC\n"
         "s gg.chr5 0 6 + 80 TCG-TAC\n"
         "\n"
         "a score=2\n"
         "s hs.chr1 16 4 + 100 GGCA\n"
         "s mm.chr7 7 4 + 50 GGCT\n"
         "s mm.chr9 0 4 + 50 TTTT\n"
         "\n"
         "a score=3\n"
         "s hs.chr2 2 5 - 30 AACGT\n"
         "s pt.chr2 1 5 - 40 AACGA\n"
         "s mm.chr3 4 5 + 60 AACCT\n"
         "s gg.chr1 0 5 + 70 AACGT\n";
}

// hs positions chr1 11-20 (block 1 columns with an hs base, then block 2),
// chr2 24-28 (block 3 read from its end, complemented).
inline std::string maf_as_fasta() {
  return ">hs\nACGTACGGCA" "ACGTT\n"
         ">mm\nACGTACGGCT" "AGGTT\n"
         ">pt\nACTTACNNNN" "TCGTT\n"
         ">gg\nTCGTACNNNN" "ACGTT\n";
}

}  // namespace genome_test

#endif
