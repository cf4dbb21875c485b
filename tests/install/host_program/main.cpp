// A host program that defines rank, eps and infile for itself, names that
// the libraries once defined, and store, machar, lanso and purge, names
// that the matrix library's static archive once defined: it reads a classic infile through its own
// infile, scores the splits of a classic splitsfile at its own rank through
// the installed interface and writes them as the classic scoresfile does,
// and solves a matrix of its own through the matrix library, whose static
// form it links.  Its variables must come back as it left them.
#include <flatrank/flatrank.hpp>
#include <svdlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int rank = 4;
double eps = 0.25;
FILE *infile = nullptr;
int store = 1, machar = 2, lanso = 3, purge = 4;

// The names and sequences of a classic infile, one record a line.
static bool read_records(std::vector<std::string> *names, std::vector<std::string> *sequences) {
  int taxa = 0, sites = 0;
  if (std::fscanf(infile, "%d %d", &taxa, &sites) != 2) return false;
  char name[64], sequence[4096];
  for (int t = 0; t < taxa; t++) {
    if (std::fscanf(infile, "%63s %4095s", name, sequence) != 2) return false;
    names->push_back(name);
    sequences->push_back(sequence);
  }
  return true;
}

// The splits of a classic splitsfile: a count, then each side's size and
// its taxon numbers from 1.
static bool read_splits(FILE *f, std::vector<flatrank::Split> *splits) {
  int count = 0;
  if (std::fscanf(f, "%d", &count) != 1) return false;
  for (int i = 0; i < count; i++) {
    int k = 0, t = 0;
    if (std::fscanf(f, "%d", &k) != 1) return false;
    flatrank::Split side;
    for (int j = 0; j < k; j++) {
      if (std::fscanf(f, "%d", &t) != 1) return false;
      side.push_back(t - 1);
    }
    splits->push_back(side);
  }
  return true;
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  infile = std::fopen(argv[1], "r");
  FILE *const splitsfile = std::fopen(argv[2], "r");
  std::vector<std::string> names, sequences;
  std::vector<flatrank::Split> splits;
  if (!infile || !splitsfile || !read_records(&names, &sequences) ||
      !read_splits(splitsfile, &splits))
    return 3;
  FILE *const mine = infile;
  const flatrank::Alignment aln = flatrank::Alignment::from_sequences(names, sequences);
  const flatrank::Stretch whole(aln);
  std::printf("%zu\n", splits.size());
  for (const flatrank::Split &split : splits)
    std::printf("%zu %1.15f\n", split.size(), whole.score(split, rank));
  // [[3, 0], [4, 5]] by columns: its leading singular value is 3 sqrt(5).
  SMat A = svdNewSMat(2, 2, 3);
  const long pointr[] = {0, 2, 3}, rowind[] = {0, 1, 1};
  const double value[] = {3.0, 4.0, 5.0};
  for (int i = 0; i < 3; i++) A->pointr[i] = pointr[i];
  for (int i = 0; i < 3; i++) A->rowind[i] = rowind[i], A->value[i] = value[i];
  SVDVerbosity = 0;
  SVDRec R = svdLAS2A(A, 1);
  if (!R || R->d != 1 || std::fabs(R->S[0] - 3.0 * std::sqrt(5.0)) > 1e-12 * R->S[0]) return 4;
  svdFreeSVDRec(R);
  svdFreeSMat(A);
  if (rank != 4 || eps != 0.25 || infile != mine) {
    std::fprintf(stderr, "the library changed the host's rank, eps or infile\n");
    return 1;
  }
  if (store != 1 || machar != 2 || lanso != 3 || purge != 4) {
    std::fprintf(stderr, "the library changed the host's store, machar, lanso or purge\n");
    return 1;
  }
  return 0;
}
