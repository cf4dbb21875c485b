// Reading a genome-scale alignment: each format's reading time beside the
// time to only read the file's bytes and beside plain FASTA's, and the
// memory held beside the rows' size.  Usage: read_alignment [taxa [sites [dir]]]
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "io.h"

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Reads path in a child of its own, so that each format's peak memory is
 * its own and not the largest of the readings before it.  Returns the
 * child's peak resident size in KiB, or -1 when the reading failed. */
static long read_in_child(const std::string &path, double *took) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fd[0]);
    const auto start = std::chrono::steady_clock::now();
    struct alignment aln;
    struct io_error err;
    if (!read_alignment_file(path.c_str(), NAMES_FIRST_WORD, &aln, &err)) {
      fprintf(stderr, "%s\n", err.text);
      _exit(1);
    }
    const double seconds = seconds_since(start);
    free_alignment(&aln);
    const ssize_t sent = write(pipe_fd[1], &seconds, sizeof seconds);
    _exit(sent == (ssize_t)sizeof seconds ? 0 : 1);
  }
  close(pipe_fd[1]);
  const ssize_t got = child > 0 ? read(pipe_fd[0], took, sizeof *took) : -1;
  close(pipe_fd[0]);
  int status = 1;
  struct rusage u;
  if (child < 0 || wait4(child, &status, 0, &u) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != (ssize_t)sizeof *took) return -1;
  return u.ru_maxrss;
}

enum format { FASTA, PHYLIP, NEXUS };

/* Wrapped FASTA (60 per line), or one PHYLIP or NEXUS matrix line per taxon. */
static void write_alignment(const std::string &path, int taxa, long sites, enum format f,
                            int gzip) {
  gzFile out = gzopen(path.c_str(), gzip ? "wb1" : "wbT");
  if (f == PHYLIP) gzprintf(out, "%d %ld\n", taxa, sites);
  if (f == NEXUS)
    gzprintf(out, "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=%d NCHAR=%ld;\n"
                  "FORMAT DATATYPE=DNA;\nMATRIX\n", taxa, sites);
  unsigned state = 12345;
  for (int t = 0; t < taxa; t++) {
    gzprintf(out, f == FASTA ? ">taxon%d\n" : "taxon%d ", t + 1);
    for (long s = 0; s < sites; s++) {
      state = state * 1103515245u + 12345u;
      gzputc(out, "ACGT"[(state >> 16) & 3]);
      if (f == FASTA && (s % 60 == 59 || s == sites - 1)) gzputc(out, '\n');
    }
    if (f != FASTA) gzputc(out, '\n');
  }
  if (f == NEXUS) gzputs(out, ";\nEND;\n");
  gzclose(out);
}

static double bytes_only(const std::string &path) {
  const auto start = std::chrono::steady_clock::now();
  gzFile in = gzopen(path.c_str(), "rb");
  static char buffer[1 << 20];
  while (gzread(in, buffer, sizeof buffer) > 0) {
  }
  gzclose(in);
  return seconds_since(start);
}

int main(int argc, char **argv) {
  const int taxa = argc > 1 ? atoi(argv[1]) : 32;
  const long sites = argc > 2 ? atol(argv[2]) : 1000000;
  const std::string dir = argc > 3 ? argv[3] : "/tmp";
  struct {
    const char *name;
    enum format f;
    int gzip;
  } const kinds[] = {{"bench.fa", FASTA, 0},
                     {"bench.fa.gz", FASTA, 1},
                     {"bench.phy", PHYLIP, 0},
                     {"bench.nex", NEXUS, 0}};
  printf("%d taxa x %ld sites; rows hold %.1f MiB\n", taxa, sites,
         (double)taxa * (sites + 1) / (1 << 20));
  printf("%-12s %10s %10s %9s %9s %14s\n", "file", "bytes (s)", "read (s)", "/ bytes",
         "/ FASTA", "peak RSS (MiB)");
  double fasta = 0;
  for (const auto &k : kinds) {
    const std::string path = dir + "/" + k.name;
    write_alignment(path, taxa, sites, k.f, k.gzip);
    const double raw = bytes_only(path);
    double took = 0;
    const long peak = read_in_child(path, &took);
    remove(path.c_str());
    if (peak < 0) return 1;
    if (fasta == 0) fasta = took; /* the first kind is plain FASTA */
    printf("%-12s %10.3f %10.3f %9.2f %9.2f %14.1f\n", k.name, raw, took, took / raw,
           took / fasta, (double)peak / 1024);
  }
  return 0;
}
