/* Plain VCF records read straight from their line: the fixed columns and
 * the GT subfield, the rest only checked, and so strictly that whatever
 * this takes, htslib's parser takes alike and decodes to the same site. */
#include "vcf_line.h"

#include <string.h>

#include <htslib/hfile.h>

/* A field of the line: its first byte and the byte after its last. */
struct field {
  const char *at, *end;
};

static bool is_text(const struct field &f, const char *text) {
  const size_t n = strlen(text);
  return (size_t)(f.end - f.at) == n && memcmp(f.at, text, n) == 0;
}

/* Whether the field holds the text kept from an earlier line: a loop, as
 * the texts are short and a call of memcmp costs more. */
static bool same_text(const std::string &kept, const struct field &f) {
  if (kept.size() != (size_t)(f.end - f.at)) return false;
  for (size_t k = 0; k < kept.size(); k++)
    if (kept[k] != f.at[k]) return false;
  return true;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* The field from *p up to the next sep or the end; *p then past the sep
 * (or at the end).  Whether the field is not empty. */
static bool take_field(const char **p, const char *end, char sep, struct field *f) {
  const char *const s = *p;
  const char *e = s; /* fields are short: a loop beats a call of memchr */
  while (e < end && *e != sep) e++;
  *p = e < end ? e + 1 : end;
  *f = {s, e};
  return f->end > f->at;
}

/* A column of the line: not empty, followed by a tab unless it is the
 * last, which runs to the line's end. */
static bool take_column(const char **p, const char *end, bool last, struct field *f) {
  if (*p >= end || !take_field(p, end, '\t', f)) return false;
  return last ? f->end == end : f->end < end;
}

/* The bytes of a word that are tabs, as the high bit of each such byte:
 * exact, no borrow carried from one byte into the next. */
static uint64_t tab_bytes(uint64_t w) {
  const uint64_t x = w ^ 0x0909090909090909ull, low = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & low) + low) | x | low);
}

/* The first n columns of the line, each not empty and followed by a tab,
 * *p then past the last one's tab: as n calls of take_column, but the
 * tabs found a word at a time where bytes lie in a word as in memory. */
static bool take_columns(const char **p, const char *end, int n, struct field *columns) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const char *q = *p, *start = *p;
  int k = 0;
  while (end - q >= 8) {
    uint64_t w;
    memcpy(&w, q, 8);
    for (uint64_t tabs = tab_bytes(w); tabs; tabs &= tabs - 1) {
      const char *const tab = q + __builtin_ctzll(tabs) / 8;
      if (tab == start) return false;
      columns[k++] = {start, tab};
      start = tab + 1;
      if (k == n) {
        *p = start;
        return true;
      }
    }
    q += 8;
  }
  *p = start;
  columns += k;
  n -= k;
#endif
  for (int m = 0; m < n; m++)
    if (!take_column(p, end, false, &columns[m])) return false;
  return true;
}

/* The number of digits from *p on, *p past them. */
static int skip_digits(const char **p, const char *end) {
  const char *const s = *p;
  while (*p < end && is_digit(**p)) (*p)++;
  return (int)(*p - s);
}

/* An integer of at most 9 digits: no value htslib calls extreme. */
static bool skip_integer(const char **p, const char *end) {
  if (*p < end && **p == '-') (*p)++;
  const int n = skip_digits(p, end);
  return n >= 1 && n <= 9;
}

/* A decimal number: digits, a fraction, an exponent of at most 2 digits. */
static bool skip_real(const char **p, const char *end) {
  if (*p < end && **p == '-') (*p)++;
  const int n = skip_digits(p, end);
  if (n < 1 || n > 15) return false;
  if (*p < end && **p == '.') {
    (*p)++;
    if (skip_digits(p, end) > 15) return false;
  }
  if (*p < end && (**p == 'e' || **p == 'E')) {
    (*p)++;
    if (*p < end && (**p == '-' || **p == '+')) (*p)++;
    const int e = skip_digits(p, end);
    if (e < 1 || e > 2) return false;
  }
  return true;
}

/* A comma-separated list of numbers, each maybe '.'. */
static bool plain_numbers(const struct field &v, bool real) {
  const char *p = v.at;
  for (;;) {
    if (p < v.end && *p == '.' && (p + 1 == v.end || p[1] == ','))
      p++;
    else if (!(real ? skip_real(&p, v.end) : skip_integer(&p, v.end)))
      return false;
    if (p == v.end) return true;
    if (*p++ != ',') return false;
  }
}

/* Whether the value of an INFO or FORMAT key of the header's type is of
 * a form htslib reads without a complaint. */
static bool plain_value(int type, const struct field &v) {
  if (v.end == v.at) return false;
  if (type == BCF_HT_INT) return plain_numbers(v, false);
  if (type == BCF_HT_REAL) return plain_numbers(v, true);
  return type == BCF_HT_STR;
}

/* The header's type of key f as a key of kind (BCF_HL_INFO, BCF_HL_FMT),
 * -1 when the header does not define it so. */
static int header_type(const bcf_hdr_t *hdr, int kind, const struct field &f) {
  const std::string key(f.at, (size_t)(f.end - f.at));
  const int id = bcf_hdr_id2int(hdr, BCF_DT_ID, key.c_str());
  if (id < 0 || !bcf_hdr_idinfo_exists(hdr, kind, id)) return -1;
  return bcf_hdr_id2type(hdr, kind, id);
}

/* The chromosome's number in the header; -1 when it is not there (htslib
 * would then add it, with a warning). */
static int chrom_id(const struct field &f, const bcf_hdr_t *hdr, struct vcf_line_cache *cache) {
  const size_t n = (size_t)(f.end - f.at);
  if (cache->rid >= 0 && same_text(cache->chrom, f)) return cache->rid;
  cache->chrom.assign(f.at, n);
  cache->rid = bcf_hdr_name2id(hdr, cache->chrom.c_str());
  return cache->rid;
}

/* A position of 1 up to 2^31 - 1, in digits alone. */
static bool plain_pos(const struct field &f, long *pos) {
  if (f.end - f.at > 10) return false;
  long v = 0;
  for (const char *p = f.at; p < f.end; p++) {
    if (!is_digit(*p)) return false;
    v = v * 10 + (*p - '0');
  }
  *pos = v;
  return v >= 1 && v <= 2147483647L;
}

/* REF and ALT: each allele's bits; ALT '.' for none.  The alleles are
 * counted first, so that their bits go to room made once. */
static bool plain_alleles(const struct field &ref, const struct field &alt, struct vcf_site *site) {
  for (const char *c = ref.at; c < ref.end; c++)
    if (*c == ',') return false;
  int alleles = 1;
  if (!is_text(alt, "."))
    for (const char *c = alt.at; c <= alt.end; c++) alleles += c == alt.end || *c == ',';
  site->bits.resize((size_t)alleles);
  int *const bits = site->bits.data();
  bits[0] = vcf_allele_bits(ref.at, (size_t)(ref.end - ref.at));
  const char *p = alt.at;
  for (int k = 1; k < alleles; k++) {
    struct field a;
    if (!take_field(&p, alt.end, ',', &a) || is_text(a, ".")) return false;
    bits[k] = vcf_allele_bits(a.at, (size_t)(a.end - a.at));
  }
  site->alleles = alleles;
  return true;
}

/* FILTER: '.', or names the header defines among which PASS lets the
 * record through (htslib would add an undefined one, and say so in the
 * record).  Judged once for each run of lines that repeat it. */
static bool judge_filter(const struct field &f, const bcf_hdr_t *hdr, bool *passes) {
  *passes = false;
  const char *p = f.at;
  while (p < f.end) {
    struct field name;
    if (!take_field(&p, f.end, ';', &name)) return false;
    const std::string text(name.at, (size_t)(name.end - name.at));
    const int id = bcf_hdr_id2int(hdr, BCF_DT_ID, text.c_str());
    if (id < 0 || !bcf_hdr_idinfo_exists(hdr, BCF_HL_FLT, id)) return false;
    if (text == "PASS") *passes = true;
  }
  return f.end[-1] != ';';
}

static bool plain_filter(const struct field &f, const bcf_hdr_t *hdr, struct vcf_line_cache *cache,
                         bool *passes) {
  *passes = true;
  if (is_text(f, ".") || is_text(f, "PASS")) return true;
  const size_t n = (size_t)(f.end - f.at);
  if (!same_text(cache->filter, f)) {
    cache->filter.assign(f.at, n);
    cache->filter_plain = judge_filter(f, hdr, &cache->filter_passes);
  }
  *passes = cache->filter_passes;
  return cache->filter_plain;
}

/* The INFO type of key f, looked up in the header once a file. */
static int info_type(const struct field &f, const bcf_hdr_t *hdr, struct vcf_line_cache *cache) {
  const size_t n = (size_t)(f.end - f.at);
  for (const vcf_key &k : cache->info)
    if (same_text(k.name, f)) return k.type;
  /* END would set the record's length: the gVCF check reads it through htslib. */
  const int type = is_text(f, "END") ? -1 : header_type(hdr, BCF_HL_INFO, f);
  if (cache->info.size() < 256) cache->info.push_back({std::string(f.at, n), type});
  return type;
}

/* INFO: '.', or keys the header defines (END aside), a flag without a
 * value, any other with a value of its type. */
static bool plain_info(const struct field &f, const bcf_hdr_t *hdr, struct vcf_line_cache *cache) {
  if (is_text(f, ".")) return true;
  const char *p = f.at;
  while (p < f.end) {
    struct field item, key;
    if (!take_field(&p, f.end, ';', &item)) return false;
    const char *q = item.at;
    if (!take_field(&q, item.end, '=', &key)) return false;
    const int type = info_type(key, hdr, cache);
    const bool valued = key.end < item.end;
    if (type < 0 || (type == BCF_HT_FLAG) == valued) return false;
    if (valued && !plain_value(type, {q, item.end})) return false;
  }
  return f.end[-1] != ';';
}

/* Whether FORMAT is GT (a string in the header) and then keys the header
 * defines, each once, as numbers or strings; their types into the cache. */
static bool judge_format(const struct field &f, const bcf_hdr_t *hdr, struct vcf_line_cache *cache) {
  cache->format_types.clear();
  const char *p = f.at;
  struct field key;
  if (!take_field(&p, f.end, ':', &key) || !is_text(key, "GT") ||
      header_type(hdr, BCF_HL_FMT, key) != BCF_HT_STR)
    return false;
  std::vector<std::string> seen = {"GT"};
  while (p < f.end) {
    if (!take_field(&p, f.end, ':', &key)) return false;
    const std::string name(key.at, (size_t)(key.end - key.at));
    for (const std::string &s : seen)
      if (s == name) return false;
    seen.push_back(name);
    const int type = header_type(hdr, BCF_HL_FMT, key);
    if (type != BCF_HT_INT && type != BCF_HT_REAL && type != BCF_HT_STR) return false;
    cache->format_types.push_back(type);
  }
  return f.end[-1] != ':';
}

/* FORMAT, judged once for each run of lines that repeat it. */
static bool plain_format(const struct field &f, const bcf_hdr_t *hdr, struct vcf_line_cache *cache) {
  const size_t n = (size_t)(f.end - f.at);
  if (!same_text(cache->format, f)) {
    cache->format.assign(f.at, n);
    cache->format_plain = judge_format(f, hdr, cache);
  }
  return cache->format_plain;
}

/* One allele of GT: '.' (-1) or an allele of the record, in digits. */
static bool take_allele(const char **p, const char *end, int alleles, int *a) {
  /* Nearly every allele is one digit: read it without the loop. */
  if (end - *p >= 2 && is_digit(**p) && !is_digit((*p)[1])) {
    *a = **p - '0';
    (*p)++;
    return *a < alleles;
  }
  if (*p < end && **p == '.') {
    (*p)++;
    *a = -1;
    return true;
  }
  const char *const s = *p;
  const int n = skip_digits(p, end);
  if (n < 1 || n > 3) return false;
  *a = 0;
  for (const char *c = s; c < *p; c++) *a = *a * 10 + (*c - '0');
  return *a < alleles;
}

/* A sample's GT at *p, each allele in htslib's encoding (its phase from
 * the separator before it), the first room of them at out; *p past it.
 * An allele beyond the record's is left to htslib. */
static bool plain_genotype(const char **p, const char *end, int alleles, int32_t *out, int room,
                           int *count) {
  const char *q = *p; /* locals, that the stores to out cannot alias */
  int phased = 0, n = 0;
  while (n < 16) {
    int a;
    if (!take_allele(&q, end, alleles, &a)) return false;
    if (n < room) out[n] = (int32_t)((a + 1) << 1 | phased);
    n++;
    if (q == end || *q == '\t' || *q == ':') {
      *p = q;
      *count = n;
      return true;
    }
    if (*q != '/' && *q != '|') return false;
    phased = *q++ == '|';
  }
  return false;
}

/* The subfields after GT in a sample's column, fewer than FORMAT's keys
 * allowed, each of its key's type. */
static bool plain_subfields(const char *p, const char *end, const std::vector<int> &types) {
  for (const int type : types) {
    if (p == end) return true;
    struct field v;
    take_field(&p, end, ':', &v);
    if (!plain_value(type, v)) return false;
  }
  return p == end;
}

/* A sample's column from *p: its GT as plain_genotype reads it, its other
 * subfields checked; *p past the tab that ends it, or at the line's end for
 * the last. */
static bool plain_sample(const char **p, const char *end, bool last, int alleles,
                         const std::vector<int> &types, int32_t *out, int room, int *count) {
  if (!plain_genotype(p, end, alleles, out, room, count)) return false;
  if (*p < end && **p == ':') {
    const char *tab = (const char *)memchr(*p, '\t', (size_t)(end - *p));
    if (!tab) tab = end;
    if (!plain_subfields(*p + 1, tab, types)) return false;
    *p = tab;
  }
  if (last) return *p == end;
  if (*p == end) return false;
  (*p)++;
  return true;
}

/* The column of nearly every sample of a diploid file, "a/b" or "a|b" of
 * one-digit alleles below top (at most 10) and then the tab before the next
 * sample's, read at once as plain_sample reads it. */
static bool quick_diploid(const char *q, const char *end, unsigned top, int32_t *out) {
  if (end - q < 4 || q[3] != '\t' || (q[1] != '/' && q[1] != '|')) return false;
  const unsigned a = (unsigned)(q[0] - '0'), b = (unsigned)(q[2] - '0');
  if (a >= top || b >= top) return false;
  out[0] = (int32_t)((a + 1) << 1);
  out[1] = (int32_t)((b + 1) << 1 | (q[1] == '|'));
  return true;
}

/* The sample columns: each one's GT into site, ploidy the most alleles of
 * any, the others' ended by htslib's vector end.  Laid out at the last
 * record's ploidy, and once more at this one's when it differs. */
static bool plain_samples(const char *p, const char *end, int samples, struct vcf_line_cache *cache,
                          struct vcf_site *site) {
  const int alleles = site->alleles; /* locals, that the stores of genotypes cannot alias */
  const unsigned top = alleles < 10 ? (unsigned)alleles : 10u;
  int ploidy = cache->ploidy;
  for (int round = 0; round < 2; round++) {
    site->gt.resize((size_t)samples * (size_t)ploidy);
    int32_t *const gt = site->gt.data();
    const char *q = p;
    int most = 0;
    for (int s = 0; s < samples; s++) {
      int32_t *const out = gt + (size_t)s * (size_t)ploidy;
      if (ploidy == 2 && s < samples - 1 && quick_diploid(q, end, top, out)) {
        q += 4;
        most = 2;
        continue;
      }
      int count;
      if (!plain_sample(&q, end, s == samples - 1, alleles, cache->format_types, out, ploidy,
                        &count))
        return false;
      for (int k = count; k < ploidy; k++) out[k] = bcf_int32_vector_end;
      if (count > most) most = count;
    }
    if (most == ploidy) break;
    ploidy = cache->ploidy = most;
  }
  site->ploidy = ploidy;
  return true;
}

bool read_plain_line(const char *line, size_t length, const bcf_hdr_t *hdr, int samples,
                     struct vcf_line_cache *cache, struct vcf_site *site) {
  const char *p = line, *const end = line + length;
  struct field c[9]; /* CHROM POS ID REF ALT QUAL FILTER INFO FORMAT */
  if (!take_columns(&p, end, 9, c)) return false;
  const struct field &chrom = c[0], &pos = c[1], &ref = c[3], &alt = c[4], &qual = c[5],
                     &filter = c[6], &info = c[7], &format = c[8];
  const char *q;
  site->rid = chrom_id(chrom, hdr, cache);
  q = qual.at;
  return site->rid >= 0 && plain_pos(pos, &site->pos) && plain_alleles(ref, alt, site) &&
         (is_text(qual, ".") || (skip_real(&q, qual.end) && q == qual.end)) &&
         plain_filter(filter, hdr, cache, &site->passes) && plain_info(info, hdr, cache) &&
         plain_format(format, hdr, cache) && plain_samples(p, end, samples, cache, site);
}

/* The rest of the current block consumed, as bgzf_getline leaves it. */
static void end_block(BGZF *fp) {
  if (!fp->mt) fp->block_address = htell(fp->fp);
  fp->block_offset = 0;
  fp->block_length = 0;
}

long vcf_bgzf_line(BGZF *fp, kstring_t *joined, const char **line) {
  joined->l = 0;
  const char *text = NULL; /* the line within the block, when it lies in one */
  size_t length = 0;
  int state = 0; /* 1 a newline found, -1 the end, -2 a block not read */
  do {
    if (fp->block_offset >= fp->block_length) {
      if (bgzf_read_block(fp) != 0) {
        state = -2;
        break;
      }
      if (fp->block_length == 0) {
        state = -1;
        break;
      }
    }
    const char *const from = (const char *)fp->uncompressed_block + fp->block_offset;
    const size_t left = (size_t)(fp->block_length - fp->block_offset);
    const char *const newline = (const char *)memchr(from, '\n', left);
    const size_t n = newline ? (size_t)(newline - from) : left;
    if (newline) state = 1;
    /* The block stays as it is until the next block is read. */
    if (newline && joined->l == 0) {
      text = from;
      length = n;
    } else if (kputsn(from, n, joined) < 0) {
      return -3;
    }
    fp->block_offset += (int)n + 1;
    if (fp->block_offset >= fp->block_length) end_block(fp);
  } while (state == 0);
  /* What a block not read cut short is still a line, as htslib gives it. */
  if (!text) {
    text = joined->s ? joined->s : "";
    length = joined->l;
  }
  if (length == 0 && state < 0) return state;
  fp->uncompressed_address += (int64_t)length + 1;
  if (length > 0 && text[length - 1] == '\r') length--;
  if (text == joined->s) {
    joined->l = length;
    joined->s[length] = 0;
  }
  *line = text;
  return (long)length;
}
