/* VCF and BCF through htslib: the samples are the taxa, each record of one
 * reference base a site at its position, each genotype the IUPAC code of
 * its alleles (or, with haplotypes, each allele a taxon of its own). */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <string>
#include <vector>

#include "io_internal.h"
#include "vcf_line.h"

/* What the records held that is not a plain site, for the log. */
struct vcf_counts {
  long records, filtered, long_ref, repeated, invariant, without_gt;
  long missing, long_allele, unphased_split;
};

/* The file, its header, its index and iterator for a region, and the
 * record being read. */
struct vcf_reader {
  const char *path;
  const struct read_options *opt;
  struct alignment *aln;
  struct io_error *err;
  htsFile *fp;
  bcf_hdr_t *hdr;
  bool bcf;
  bool blocks; /* a compressed text VCF, its lines found in its blocks */
  tbx_t *tbx;
  hts_idx_t *idx;
  hts_itr_t *itr;
  kstring_t line;
  bcf1_t *rec;
  bool parsed; /* whether rec holds the record (else its line was plain) */
  struct vcf_site site;
  struct vcf_line_cache cache;
  int gt_id; /* the header's number of the GT field, -1 without one */
  struct row_builder rows;
  std::vector<char> block; /* the codes of the sites not yet in the rows */
  int block_sites;
  struct vcf_counts n;
  int samples;
  int rid;       /* the chromosome of the last site, -1 before the first */
  long last_pos; /* the position of the last site */
  std::vector<bool> rid_seen;
  long region_start, region_end; /* 1 .. LONG_MAX for the whole file */
  std::string region_chrom;
};

/* The IUPAC letter of a set of bases (bits A 1, C 2, G 4, T 8). */
static char iupac_letter(int bits) {
  static const char letters[] = "NACMGRSVTWYHKDBN";
  return letters[bits & 15];
}

static void close_reader(struct vcf_reader *r) {
  if (r->itr) hts_itr_destroy(r->itr);
  if (r->tbx) tbx_destroy(r->tbx);
  if (r->idx) hts_idx_destroy(r->idx);
  if (r->rec) bcf_destroy(r->rec);
  if (r->hdr) bcf_hdr_destroy(r->hdr);
  if (r->fp) hts_close(r->fp);
  free(r->line.s);
}

/* Where a message about the current record points. */
static std::string record_place(const struct vcf_reader *r) {
  char text[320];
  const struct vcf_site *const s = &r->site;
  if (s->rid >= 0 && s->rid < r->hdr->n[BCF_DT_CTG])
    snprintf(text, sizeof text, "record %ld (%.200s:%ld)", r->n.records,
             bcf_hdr_id2name(r->hdr, s->rid), s->pos);
  else
    snprintf(text, sizeof text, "record %ld", r->n.records);
  return text;
}

static int open_vcf(struct vcf_reader *r) {
  r->fp = hts_open(r->path, "r");
  if (!r->fp) return io_fail(r->err, "%s: cannot be opened as VCF or BCF", r->path);
  const htsFormat *f = hts_get_format(r->fp);
  if (f->format != vcf && f->format != bcf)
    return io_fail(r->err, "%s: not a VCF or BCF file", r->path);
  r->bcf = f->format == bcf;
  r->blocks = !r->bcf && (f->compression == bgzf || f->compression == gzip);
  if (f->compression == bgzf && bgzf_check_EOF(hts_get_bgzfp(r->fp)) == 0)
    return io_fail(r->err,
                   "%s: the compressed file is truncated (its last BGZF block, the end-of-file "
                   "marker, is missing)",
                   r->path);
  r->hdr = bcf_hdr_read(r->fp);
  if (!r->hdr) return io_fail(r->err, "%s: the VCF header cannot be read (damaged or not VCF)", r->path);
  r->samples = bcf_hdr_nsamples(r->hdr);
  if (r->samples == 0)
    return io_fail(r->err,
                   "%s: the VCF holds no samples (its #CHROM line has no column after FORMAT), "
                   "so it has no taxa",
                   r->path);
  r->rec = bcf_init();
  if (!r->rec) return io_fail(r->err, "%s: out of memory for a record", r->path);
  r->gt_id = bcf_hdr_id2int(r->hdr, BCF_DT_ID, "GT");
  r->aln->format = r->bcf ? "BCF" : "VCF";
  return 1;
}

/* The taxa: each sample, or its two haplotypes. */
static int add_sample_taxa(struct vcf_reader *r) {
  for (int s = 0; s < r->samples; s++) {
    const char *const name = r->hdr->samples[s];
    if (!r->opt->haplotypes) {
      if (!rows_add_taxon(&r->rows, name, 'N', r->path, r->err)) return 0;
      continue;
    }
    for (int h = 1; h <= 2; h++) {
      const std::string taxon = std::string(name) + "_" + std::to_string(h);
      if (!rows_add_taxon(&r->rows, taxon.c_str(), 'N', r->path, r->err)) return 0;
    }
  }
  return 1;
}

/* An iterator over the region through the file's index. */
static int begin_region(struct vcf_reader *r) {
  char chrom[256];
  if (!parse_genome_region(r->opt->region, chrom, sizeof chrom, &r->region_start,
                           &r->region_end))
    return io_fail(r->err, "%s: the region '%s' is not CHROM or CHROM:START-END", r->path,
                   r->opt->region);
  r->region_chrom = chrom;
  if (bcf_hdr_name2id(r->hdr, chrom) < 0)
    return io_fail(r->err, "%s: the region's chromosome '%s' is not in the VCF header", r->path,
                   chrom);
  if (r->bcf)
    r->idx = bcf_index_load3(r->path, NULL, 0);
  else
    r->tbx = tbx_index_load3(r->path, NULL, 0);
  if (!r->idx && !r->tbx)
    return io_fail(r->err,
                   "%s: --region needs the file's index beside it (%s.%s; made by %s)", r->path,
                   r->path, r->bcf ? "csi" : "tbi",
                   r->bcf ? "bcftools index" : "tabix -p vcf, on a bgzipped file");
  return 1;
}

/* The iterator of chrom from first on, through the index. */
static hts_itr_t *region_iterator(struct vcf_reader *r, long first, long last) {
  const int tid = r->bcf ? bcf_hdr_name2id(r->hdr, r->region_chrom.c_str())
                         : tbx_name2id(r->tbx, r->region_chrom.c_str());
  if (tid < 0) return NULL;
  const hts_pos_t beg = (hts_pos_t)first - 1, end = last == LONG_MAX ? HTS_POS_MAX : (hts_pos_t)last;
  return r->bcf ? bcf_itr_queryi(r->idx, tid, beg, end) : tbx_itr_queryi(r->tbx, tid, beg, end);
}

/* The next line of the whole file: from the decompressed blocks of a
 * compressed one, where htslib's own reading of lines goes byte by byte;
 * else as htslib reads it.  Returns what hts_getline returns, or the
 * line's length. */
static long whole_file_line(struct vcf_reader *r, const char **text) {
  if (!r->blocks) {
    const int got = hts_getline(r->fp, '\n', &r->line);
    *text = r->line.s;
    return got;
  }
  r->fp->lineno++;
  return vcf_bgzf_line(hts_get_bgzfp(r->fp), &r->line, text);
}

/* The next line of a text VCF, read into the site when it is plain, else
 * parsed by htslib into the record; returns what bcf_read (or the
 * iterator, -4 for a line that vcf_parse refuses) returns for it.  A plain
 * line leaves the record's error code as htslib's parser would: none. */
static int next_line(struct vcf_reader *r, hts_itr_t *itr) {
  const char *text = NULL;
  long got;
  if (itr) {
    got = tbx_itr_next(r->fp, r->tbx, itr, &r->line);
    text = r->line.s;
  } else {
    got = whole_file_line(r, &text);
  }
  if (got < 0) return (int)got;
  /* The length that htslib's own readings leave in the line. */
  const size_t length = text == r->line.s ? r->line.l : (size_t)got;
  r->parsed = !read_plain_line(text, length, r->hdr, r->samples, &r->cache, &r->site);
  if (!r->parsed) {
    r->rec->errcode = 0;
    return 0;
  }
  /* htslib's parser takes the line as its own text, to cut in place. */
  if (text != r->line.s) {
    r->line.l = 0;
    if (kputsn(text, length, &r->line) < 0) return -3;
  }
  const int parsed = vcf_parse(&r->line, r->hdr, r->rec);
  return parsed < 0 && itr ? -4 : parsed;
}

/* The next record: 1, 0 at the end, -1 on a damaged file (err filled). */
static int next_record(struct vcf_reader *r, hts_itr_t *itr) {
  int got;
  if (r->bcf) {
    got = itr ? bcf_itr_next(r->fp, itr, r->rec) : bcf_read(r->fp, r->hdr, r->rec);
    r->parsed = true;
  } else {
    got = next_line(r, itr);
  }
  if (got >= 0) {
    r->n.records++;
    return 1;
  }
  if (got == -1) return 0;
  if (got == -4 || r->rec->errcode)
    return io_fail(r->err, "%s: record %ld cannot be read as VCF", r->path, r->n.records + 1) -
           1;
  return io_fail(r->err, "%s: the file is truncated or damaged after record %ld", r->path,
                 r->n.records) - 1;
}

/* Whether every ALT allele of the record is a gVCF's placeholder for "any
 * other allele" (none at all counts too). */
static bool placeholder_alts(const bcf1_t *rec) {
  for (int a = 1; a < rec->n_allele; a++) {
    const char *const alt = rec->d.allele[a];
    /* The first letter settles it for nearly every record: a base. */
    if (alt[0] != '<' ||
        (strcmp(alt, "<*>") != 0 && strcmp(alt, "<NON_REF>") != 0 && strcmp(alt, "<X>") != 0))
      return false;
  }
  return true;
}

/* The last position of a record whose INFO END the header does not define
 * as a number (htslib then keeps it as text and leaves rlen at 1); 0 when
 * it has none. */
static long text_end(const struct vcf_reader *r) {
  if (bcf_unpack(r->rec, BCF_UN_INFO) < 0) return 0;
  const bcf_info_t *const e = bcf_get_info(r->hdr, r->rec, "END");
  if (!e || e->type != BCF_BT_CHAR || e->len <= 0) return 0;
  const std::string text((const char *)e->vptr, (size_t)e->len);
  return strtol(text.c_str(), NULL, 10);
}

/* Whether the record of one reference base is a gVCF's reference block:
 * placeholder ALTs and an INFO END past its position (read by htslib into
 * rlen, or kept as text).  Its REF is the base of its first position only. */
static bool reference_block(const struct vcf_reader *r, long *end) {
  const bcf1_t *const rec = r->rec;
  if (!placeholder_alts(rec)) return false;
  *end = (long)(rec->pos + rec->rlen);
  /* Under ALT '.' only rlen is looked at: reading the INFO of every
   * invariant record would slow every all-sites file. */
  if (rec->rlen <= 1 && rec->n_allele > 1) *end = text_end(r);
  return *end > (long)rec->pos + 1;
}

/* The site of a record that htslib parsed: its place, filter and alleles
 * (its genotypes are fetched once it is taken). */
static int site_of_record(struct vcf_reader *r) {
  bcf1_t *const rec = r->rec;
  struct vcf_site *const s = &r->site;
  s->rid = rec->rid;
  s->pos = (long)rec->pos + 1;
  if (bcf_unpack(rec, BCF_UN_STR | BCF_UN_FLT) < 0)
    return io_fail(r->err, "%s: %s cannot be unpacked", r->path, record_place(r).c_str());
  /* htslib takes a line cut after POS as a record of no allele. */
  if (rec->n_allele == 0)
    return io_fail(r->err, "%s: %s cannot be read as VCF: it has no REF allele (too few columns)",
                   r->path, record_place(r).c_str());
  s->passes = rec->d.n_flt == 0 || bcf_has_filter(r->hdr, rec, (char *)"PASS");
  s->alleles = rec->n_allele;
  s->bits.resize((size_t)rec->n_allele);
  for (int a = 0; a < rec->n_allele; a++)
    s->bits[(size_t)a] = vcf_allele_bits(rec->d.allele[a], strlen(rec->d.allele[a]));
  return 1;
}

/* Whether the record is a site: one reference base, passing its filters
 * (or every record asked for), at a new position.  Its order is checked:
 * chromosomes in one run each, positions increasing. */
static int takes_record(struct vcf_reader *r, bool *take) {
  *take = false;
  if (r->parsed && !site_of_record(r)) return 0;
  const struct vcf_site *const s = &r->site;
  const long pos = s->pos;
  if (s->rid != r->rid) {
    if ((size_t)s->rid < r->rid_seen.size() && r->rid_seen[(size_t)s->rid])
      return io_fail(r->err,
                     "%s: %s: chromosome %s appears again after others; the file must be sorted "
                     "by chromosome and position",
                     r->path, record_place(r).c_str(), bcf_hdr_id2name(r->hdr, s->rid));
  } else if (pos < r->last_pos) {
    return io_fail(r->err,
                   "%s: %s comes after position %ld; the file must be sorted by position",
                   r->path, record_place(r).c_str(), r->last_pos);
  } else if (pos == r->last_pos) {
    r->n.repeated++;
    return 1;
  }
  if (pos < r->region_start || pos > r->region_end) return 1;
  if (!r->opt->all_records && !s->passes) {
    r->n.filtered++;
    return 1;
  }
  if (s->bits[0] == 0) {
    r->n.long_ref++;
    return 1;
  }
  /* A plain line has no INFO END, so it is no block. */
  long end = 0;
  if (r->parsed && reference_block(r, &end))
    return io_fail(r->err,
                   "%s: %s is a reference block of a gVCF (INFO END=%ld): it stands for "
                   "positions whose bases the file does not hold; expand the blocks against the "
                   "reference genome first (bcftools convert --gvcf2vcf --fasta-ref REF.fa)",
                   r->path, record_place(r).c_str(), end);
  *take = true;
  return 1;
}

/* A new chromosome's run of sites, ending the last one's. */
static int begin_chromosome(struct vcf_reader *r) {
  const int rid = r->site.rid;
  if ((size_t)rid >= r->rid_seen.size()) r->rid_seen.resize((size_t)rid + 1, false);
  r->rid_seen[(size_t)rid] = true;
  r->rid = rid;
  if (!places_begin_sequence(&r->aln->chromosomes, bcf_hdr_id2name(r->hdr, rid),
                             (int)r->rows.length))
    return io_fail(r->err, "%s: out of memory for the chromosomes", r->path);
  return 1;
}

/* The bases of one allele of a genotype; 0, counted, when it is missing
 * or not a single base. */
static int call_bits(struct vcf_reader *r, int32_t value, const int *bits) {
  if (bcf_gt_is_missing(value)) {
    r->n.missing++;
    return 0;
  }
  const int a = bcf_gt_allele(value);
  const int b = a >= 0 && a < r->site.alleles ? bits[a] : 0;
  if (b == 0) r->n.long_allele++;
  return b;
}

/* The code of one genotype's alleles (ploidy values of the GT
 * field): the IUPAC code of their bases, N when one is missing or not a
 * single base. */
static char genotype_code(struct vcf_reader *r, const int32_t *g, int ploidy, unsigned alleles,
                          const int *bits) {
  /* Nearly every call: two of the record's alleles (of which it has
   * alleles), each one base. */
  if (ploidy == 2) {
    const unsigned a = (unsigned)(bcf_gt_allele(g[0])), b = (unsigned)(bcf_gt_allele(g[1]));
    if (a < alleles && b < alleles && bits[a] && bits[b]) return iupac_letter(bits[a] | bits[b]);
  }
  int set = 0, called = 0;
  for (int k = 0; k < ploidy && g[k] != bcf_int32_vector_end; k++) {
    called++;
    const int b = call_bits(r, g[k], bits);
    if (b == 0) return 'N';
    set |= b;
  }
  if (called == 0) {
    r->n.missing++;
    return 'N';
  }
  return iupac_letter(set);
}

/* One haplotype of a genotype: its allele's base; N when missing or not a
 * single base, for both of an unphased heterozygote (whose alleles cannot
 * be told apart), and for the second of a haploid call. */
static char haplotype_code(struct vcf_reader *r, const int32_t *g, int ploidy, int h,
                           const int *bits) {
  if (h >= ploidy || g[h] == bcf_int32_vector_end) return 'N';
  const int b = call_bits(r, g[h], bits);
  if (b == 0) return 'N';
  const bool diploid = ploidy == 2 && g[1] != bcf_int32_vector_end;
  if (diploid && !bcf_gt_is_phased(g[1]) && bcf_gt_allele(g[0]) != bcf_gt_allele(g[1])) {
    if (h == 0) r->n.unphased_split++;
    return 'N';
  }
  return iupac_letter(b);
}

/* The value of one allele of GT as its int32 form, from the field's own
 * type. */
static int32_t gt_value(const bcf_fmt_t *f, size_t at) {
  switch (f->type) {
    case BCF_BT_INT8: {
      const int8_t v = ((const int8_t *)f->p)[at];
      return v == bcf_int8_vector_end ? bcf_int32_vector_end
             : v == bcf_int8_missing  ? bcf_int32_missing
                                      : v;
    }
    case BCF_BT_INT16: {
      int16_t v;
      memcpy(&v, f->p + 2 * at, 2);
      return v == bcf_int16_vector_end ? bcf_int32_vector_end
             : v == bcf_int16_missing  ? bcf_int32_missing
                                       : v;
    }
    default: {
      int32_t v;
      memcpy(&v, f->p + 4 * at, 4);
      return v;
    }
  }
}

/* The parsed record's GT values, ploidy a sample, into the site; its
 * ploidy 0 when it has none.  Read from the field itself: fetching it by
 * name for every record is a tenth of the reading. */
static void record_genotypes(struct vcf_reader *r) {
  bcf_fmt_t *const f = r->gt_id < 0 ? NULL : bcf_get_fmt_id(r->rec, r->gt_id);
  struct vcf_site *const s = &r->site;
  s->ploidy = 0;
  if (!f || f->n <= 0 || f->type == BCF_BT_FLOAT || f->type == BCF_BT_CHAR) return;
  const size_t values = (size_t)f->n * (size_t)r->samples;
  s->gt.resize(values);
  for (size_t k = 0; k < values; k++) s->gt[k] = gt_value(f, k);
  s->ploidy = f->n;
}

/* Codes are gathered for a block of sites and then copied to the rows:
 * writing each site's byte to every row would meet rows that lie a
 * multiple of a page apart, in one cache set, at every site. */
static const size_t BLOCK_SITES = 64;

/* The block's codes into the rows, where its sites already count. */
static void flush_block(struct vcf_reader *r) {
  const size_t n = (size_t)r->block_sites, first = r->rows.length - n;
  if (n == 0) return;
  for (int t = 0; t < r->aln->taxa; t++)
    memcpy(r->aln->rows[t] + first, r->block.data() + (size_t)t * BLOCK_SITES, n);
  r->block_sites = 0;
}

/* The record's site: every taxon's code at the next place of its row. */
static int add_site(struct vcf_reader *r) {
  const struct vcf_site *const site = &r->site;
  const int *const bits = site->bits.data();
  if (site->alleles == 1) r->n.invariant++;
  if (r->parsed) record_genotypes(r);
  const int ploidy = site->ploidy;
  if (ploidy > 2 && r->opt->haplotypes)
    return io_fail(r->err, "%s: %s holds genotypes of ploidy %d; --haplotypes reads diploids",
                   r->path, record_place(r).c_str(), ploidy);
  if (!rows_room(&r->rows, 1, r->path, r->err)) return 0;
  r->block.resize((size_t)r->aln->taxa * BLOCK_SITES);
  char *const code = r->block.data() + r->block_sites; /* taxon t's at t * BLOCK_SITES */
  if (ploidy == 0) r->n.without_gt++;
  /* Locals: a store of a code could alias anything, and would reload them. */
  const int samples = r->samples;
  const bool haplotypes = r->opt->haplotypes;
  const unsigned alleles = (unsigned)site->alleles;
  const int32_t *const gt = site->gt.data();
  for (int s = 0; s < samples; s++) {
    const int32_t *const g = ploidy > 0 ? gt + (size_t)s * (size_t)ploidy : NULL;
    if (!haplotypes) {
      code[(size_t)s * BLOCK_SITES] = g ? genotype_code(r, g, ploidy, alleles, bits) : 'N';
      continue;
    }
    for (int h = 0; h < 2; h++)
      code[(size_t)(2 * s + h) * BLOCK_SITES] = g ? haplotype_code(r, g, ploidy, h, bits) : 'N';
  }
  if (!places_add_position(&r->aln->chromosomes, r->rows.length, site->pos))
    return io_fail(r->err, "%s: out of memory for the positions", r->path);
  r->rows.length++;
  r->last_pos = site->pos;
  if (++r->block_sites == (int)BLOCK_SITES) flush_block(r);
  return 1;
}

/* The records of the file or of the region, each a site or skipped. */
static int read_records(struct vcf_reader *r) {
  int got;
  while ((got = next_record(r, r->itr)) == 1) {
    bool take = false;
    if (!takes_record(r, &take)) return 0;
    if (!take) continue;
    if (r->site.rid != r->rid && !begin_chromosome(r)) return 0;
    if (!add_site(r)) return 0;
  }
  flush_block(r);
  return got == 0;
}

/* The length of chromosome rid in the header, 0 when it does not say. */
static long header_length(const struct vcf_reader *r, int rid) {
  const bcf_idinfo_t *const info = r->hdr->id[BCF_DT_CTG][rid].val;
  return info ? (long)info->info[0] : 0;
}

/* Whether any record of the region's chromosome lies in first .. last. */
static int records_within(struct vcf_reader *r, long first, long last) {
  if (first > last) return 0;
  hts_itr_t *const itr = region_iterator(r, first, last);
  if (!itr) return 0;
  const int got = next_record(r, itr);
  hts_itr_destroy(itr);
  if (got == 1) r->n.records--;
  return got == 1;
}

/* Whether any record of the region's chromosome lies past the region. */
static int records_beyond(struct vcf_reader *r) {
  return r->region_end != LONG_MAX && records_within(r, r->region_end + 1, LONG_MAX);
}

/* A region without a site, read as the region's chromosome with no sites:
 * it ends where the whole file's windows would, at its length in the
 * header (or, without one, the region's end when records lie beyond),
 * cut at the region's end; at 0 when the chromosome has no record
 * outside the region either, so that the whole file has no windows there. */
static int empty_region(struct vcf_reader *r) {
  const int rid = bcf_hdr_name2id(r->hdr, r->region_chrom.c_str());
  const long length = header_length(r, rid);
  const bool beyond = records_beyond(r);
  const bool present = beyond || records_within(r, 1, r->region_start - 1);
  long end = !present ? 0 : length > 0 ? length : beyond ? r->region_end : 0;
  if (end > r->region_end) end = r->region_end;
  if (!places_begin_sequence(&r->aln->chromosomes, r->region_chrom.c_str(), 0))
    return io_fail(r->err, "%s: out of memory for the chromosomes", r->path);
  r->aln->chromosomes.end[0] = end;
  return add_note(r->aln, "VCF region without a site: %s (read as a piece of no sites)",
                  r->opt->region) ||
         io_fail(r->err, "%s: out of memory for the log", r->path);
}

/* The genome's chromosomes as the index knows them (those with records),
 * each with its length in the header when it gives one: what the pieces
 * of a run cut by regions must cover together. */
static int note_genome_chromosomes(struct vcf_reader *r) {
  int count = 0;
  const char **const names = r->bcf ? bcf_index_seqnames(r->idx, r->hdr, &count)
                                    : tbx_seqnames(r->tbx, &count);
  std::string text;
  for (int q = 0; q < count; q++) {
    const long length = header_length(r, bcf_hdr_name2id(r->hdr, names[q]));
    text += (q ? ", " : "") + std::string(names[q]) +
            (length > 0 ? " " + std::to_string(length) : std::string());
  }
  free(names);
  return add_note(r->aln, "genome chromosomes: %s", text.c_str()) ||
         io_fail(r->err, "%s: out of memory for the log", r->path);
}

/* Each chromosome's last covered position: its length in the header, cut
 * at the region's end; without a length, its last site, or the region's
 * end when records lie beyond. */
static void set_chromosome_ends(struct vcf_reader *r) {
  struct site_places *const c = &r->aln->chromosomes;
  for (int q = 0; q < c->count; q++) {
    const int rid = bcf_hdr_name2id(r->hdr, c->names[q]);
    long end = header_length(r, rid);
    if (end == 0) {
      end = c->position[c->first[q + 1] - 1];
      if (r->region_end != LONG_MAX && records_beyond(r)) end = r->region_end;
    }
    if (end > r->region_end) end = r->region_end;
    if (end < c->position[c->first[q + 1] - 1]) end = c->position[c->first[q + 1] - 1];
    c->end[q] = end;
  }
}

static int note_counts(struct vcf_reader *r) {
  const struct vcf_counts *const n = &r->n;
  struct alignment *const a = r->aln;
  const int ok =
      add_note(a, "VCF records read: %ld", n->records) &&
      add_note(a, "VCF records skipped for their filter (FILTER not PASS): %ld%s", n->filtered,
               r->opt->all_records ? " (--all-records: none skipped)" : "") &&
      add_note(a, "VCF records skipped for a reference allele of more than one base (indels): %ld",
               n->long_ref) &&
      add_note(a, "VCF records skipped at a position already read: %ld", n->repeated) &&
      add_note(a, "VCF invariant-site records (no ALT allele): %ld", n->invariant) &&
      add_note(a, "VCF records without genotypes (every taxon N): %ld", n->without_gt) &&
      add_note(a, "VCF calls read as N for a missing allele: %ld", n->missing) &&
      add_note(a, "VCF calls read as N for an allele that is not one base: %ld",
               n->long_allele) &&
      (!r->opt->haplotypes ||
       add_note(a, "VCF unphased heterozygous genotypes read as N in both haplotypes: %ld",
                n->unphased_split));
  return ok || io_fail(r->err, "%s: out of memory for the log", r->path);
}

int read_vcf(const char *path, const struct read_options *options, struct alignment *aln,
             struct io_error *err) {
  hts_set_log_level(HTS_LOG_OFF);
  struct vcf_reader r = {};
  r.path = path;
  r.opt = options;
  r.aln = aln;
  r.err = err;
  r.rows.aln = aln;
  r.rid = -1;
  r.region_start = 1;
  r.region_end = LONG_MAX;
  int ok = open_vcf(&r) && add_sample_taxa(&r);
  if (ok && options->region) {
    ok = begin_region(&r);
    if (ok) r.itr = region_iterator(&r, r.region_start, r.region_end);
  }
  /* No iterator: the index has no record on the region's chromosome. */
  ok = ok && ((options->region && !r.itr) || read_records(&r));
  const bool empty = ok && r.rows.length == 0;
  if (empty && !(options->region && options->empty_region))
    ok = io_fail(err, "%s: no record %s is a site (of %ld records read)", path,
                 options->region ? "of the region" : "of the file", r.n.records);
  else if (empty)
    ok = empty_region(&r);
  if (ok) {
    rows_finish(&r.rows);
    places_finish(&aln->chromosomes, (int)r.rows.length);
    if (!empty) set_chromosome_ends(&r);
    aln->variant_only = !empty && r.n.invariant == 0;
    ok = note_counts(&r) && (!options->region || note_genome_chromosomes(&r));
  }
  close_reader(&r);
  return ok;
}
