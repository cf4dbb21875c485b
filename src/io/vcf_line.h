/* The VCF reader's fast path: a plain record's columns and genotypes read
 * from its line, where htslib's parser would build the whole record. */
#ifndef VCF_LINE_H
#define VCF_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <htslib/bgzf.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <string>
#include <vector>

/* What the reader takes from a record, filled from its line or from
 * htslib's record. */
struct vcf_site {
  int rid;    /* the chromosome's number in the header */
  long pos;   /* from 1 */
  bool passes; /* FILTER PASS (among others) or '.' */
  int alleles; /* REF and each ALT */
  std::vector<int> bits; /* of each allele, as vcf_allele_bits gives */
  int ploidy;            /* GT values a sample; 0 without GT */
  std::vector<int32_t> gt; /* htslib's encoding of GT, ploidy values a sample */
};

/* One INFO or FORMAT key found in the header, and its type (BCF_HT_*). */
struct vcf_key {
  std::string name;
  int type;
};

/* What the fast path keeps from line to line: what the header said of the
 * chromosome and keys seen so far, so that a file whose records repeat them
 * looks each up once, and the last record's ploidy. */
struct vcf_line_cache {
  std::string chrom; /* the last line's chromosome and its number */
  int rid = -1;
  std::string filter; /* the last FILTER text judged (PASS and '.' aside) */
  bool filter_plain = false, filter_passes = false;
  std::string format; /* the last FORMAT text judged, and the types after GT */
  bool format_plain = false;
  std::vector<int> format_types;
  std::vector<vcf_key> info;
  int ploidy = 2; /* the last record's */
};

/* The base of an allele of length letters as a bit of A 1, C 2, G 4, T 8
 * (N: all); 0 for an allele of more than one letter, a symbolic one or '*'. */
inline int vcf_allele_bits(const char *allele, size_t length) {
  if (length != 1) return 0;
  switch (allele[0]) {
    case 'A': case 'a': return 1;
    case 'C': case 'c': return 2;
    case 'G': case 'g': return 4;
    case 'T': case 't': return 8;
    case 'N': case 'n': return 15;
    default: return 0;
  }
}

/* Whether the line (length bytes, samples sample columns) is a record that
 * htslib would read without a complaint and whose fields the reader needs
 * are plain: then site is filled as from htslib's record.  Otherwise
 * (anything unusual, an INFO END among them) the line must go through
 * vcf_parse. */
bool read_plain_line(const char *line, size_t length, const bcf_hdr_t *hdr, int samples,
                     struct vcf_line_cache *cache, struct vcf_site *site);

/* The next line of a compressed stream, as bgzf_getline gives it (the same
 * line, its '\r' before the newline dropped, what came before a block that
 * cannot be read still a line and -2 after it, -1 at the end), but found with
 * memchr in the stream's own decompressed block: *line points there while
 * the line lies within one block, else into joined; valid until the next
 * call.  Returns the line's length. */
long vcf_bgzf_line(BGZF *fp, kstring_t *joined, const char **line);

#endif
