// Replicates refused before they start when what they keep would not fit
// the memory this process may use.
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include "api_internal.h"

namespace flatrank {

// The bytes this process may yet take: the memory that the machine has
// free for it, or less under an address-space limit.
static double memory_available() {
  double bytes = (double)sysconf(_SC_AVPHYS_PAGES) * (double)sysconf(_SC_PAGESIZE);
  FILE *const info = fopen("/proc/meminfo", "r");
  if (info) {
    char line[128];
    unsigned long long kib;
    while (fgets(line, sizeof line, info))
      if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1) bytes = 1024.0 * (double)kib;
    fclose(info);
  }
  struct rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY && (double)as.rlim_cur < bytes)
    bytes = (double)as.rlim_cur;
  return bytes;
}

static std::string replicates_refused(const std::string &label, long replicates,
                                      double bytes_each, const char *what) {
  const double needed = (double)replicates * bytes_each;
  const double available = memory_available();
  if (needed <= available) return "";
  char text[256];
  snprintf(text, sizeof text,
           "%s %ld needs at least %.1f GiB for %s, more than the %.1f GiB of memory available "
           "to this process",
           label.c_str(), replicates, needed / (1 << 30), what, available / (1 << 30));
  return text;
}

// A replicate keeps a score of each split, and the split being resampled
// holds every replicate's score while it is summarised.
static const double BYTES_PER_REPLICATE = 2 * sizeof(double);

std::string split_replicates_refused(const std::string &label, long replicates) {
  return replicates_refused(label, replicates, BYTES_PER_REPLICATE,
                            "the replicate scores of one split");
}

// Each replicate tree is kept until the support is counted: a record and
// the split of each internal edge, a word of taxa per 64, each with its
// allocation's own bytes.
static double bytes_per_tree(int taxa) {
  const double words = (double)((taxa + 63) / 64);
  return 40 + (taxa > 3 ? taxa - 3 : 1) * (40 + 8 * words);
}

std::string tree_replicates_refused(const std::string &label, long replicates, int taxa) {
  return replicates_refused(label, replicates, bytes_per_tree(taxa), "the replicate trees");
}

}  // namespace flatrank
