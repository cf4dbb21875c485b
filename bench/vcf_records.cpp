// What htslib itself takes to read a VCF: every record parsed (bcf_read),
// and parsed, unpacked and its genotypes fetched, with no site built; the
// floor under flatrank's VCF reader.  Also writes a VCF's records as an
// indexed BCF, for the same benchmark's BCF run.
//   vcf_records read PATH        prints: records N parse S genotypes S
//   vcf_records bcf VCF BCF      writes BCF and BCF.csi
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <chrono>

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Every record of path; with genotypes, each unpacked and its GT fetched. */
static double read_all(const char *path, bool genotypes, long *records) {
  const auto start = std::chrono::steady_clock::now();
  htsFile *fp = hts_open(path, "r");
  if (!fp) exit(2);
  bcf_hdr_t *hdr = bcf_hdr_read(fp);
  bcf1_t *rec = bcf_init();
  int32_t *gt = NULL;
  int room = 0;
  *records = 0;
  while (bcf_read(fp, hdr, rec) == 0) {
    (*records)++;
    if (!genotypes) continue;
    bcf_unpack(rec, BCF_UN_STR | BCF_UN_FLT);
    if (bcf_get_genotypes(hdr, rec, &gt, &room) < 0) exit(3);
  }
  free(gt);
  bcf_destroy(rec);
  bcf_hdr_destroy(hdr);
  hts_close(fp);
  return seconds_since(start);
}

static int write_bcf(const char *in_path, const char *out_path) {
  htsFile *in = hts_open(in_path, "r");
  htsFile *out = hts_open(out_path, "wb");
  if (!in || !out) return 2;
  bcf_hdr_t *hdr = bcf_hdr_read(in);
  if (bcf_hdr_write(out, hdr) != 0) return 3;
  bcf1_t *rec = bcf_init();
  while (bcf_read(in, hdr, rec) == 0)
    if (bcf_write(out, hdr, rec) != 0) return 4;
  bcf_destroy(rec);
  bcf_hdr_destroy(hdr);
  hts_close(in);
  if (hts_close(out) != 0) return 5;
  return bcf_index_build(out_path, 14) == 0 ? 0 : 6;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "read") == 0) {
    long records = 0;
    const double parse = read_all(argv[2], false, &records);
    const double genotypes = read_all(argv[2], true, &records);
    printf("records %ld parse %.3f genotypes %.3f\n", records, parse, genotypes);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "bcf") == 0) return write_bcf(argv[2], argv[3]);
  fprintf(stderr, "usage: vcf_records read PATH | vcf_records bcf VCF BCF\n");
  return 1;
}
