// A user of the installed C++ interface: the score of split {alpha, beta}
// on a small alignment, as the classic run writes it, and an error caught.
#include <flatrank/flatrank.hpp>

#include <cstdio>

int main() {
  const flatrank::Alignment aln = flatrank::Alignment::from_sequences(
      {"alpha", "beta", "gamma", "delta"},
      {"ACGTACGTAAGG", "ACGTACCTAAGC", "TCGAACGTTAGG", "TCGAACCTTTGC"});
  const flatrank::Stretch whole(aln);
  std::printf("1\n2 %1.15f\n", whole.score(aln.parse_split("alpha,beta")));
  try {
    aln.parse_split("alpha,omega");
  } catch (const flatrank::Error &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 0;
  }
  return 1;
}
