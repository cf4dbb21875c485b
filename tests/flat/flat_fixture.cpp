/*
 * Keeps one static stretch and one static scorer that the functions here share, so a test's calls
 * depend on order. load_patterns fills the table, pack_loaded packs it, and only then can
 * fixture_score, fixture_matrix or score_line run on it. split_mask sizes its masks from the
 * loaded table, so it also comes after load_patterns. dense_score uses none of this state and
 * works from the pattern strings alone, which makes it an independent check. The remaining
 * functions produce patterns and splits, drawn from a seed or read from files.
 */
#include "flat_fixture.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "flatBinary_internal.h"
#include "flatrank.h"
#include "reference_svd.h"

int score_rank = 4;

static struct stretch fixture_stretch = {0,    1,    0,    0, 0,    0.0, 0,  NULL,
                                         NULL, NULL, NULL, 0, NULL, 0,   0.0};
static struct split_scorer scorer = {4, 0, NULL, NULL, {0, 0}, NULL, 0};

// The position in letters is the code: A 0, G 1, C 2, T 3, gap 4, N 15. Characters not listed,
// such as '?', also get 15, so a code always fits in four bits.
static int base_code(char c) {
  static const std::string letters = "AGCT-MRWSYKBDHVN";
  const size_t code = letters.find(c);
  return code == std::string::npos ? 15 : (int)code;
}

void free_loaded(void) {
  free_stretch(&fixture_stretch);
  free_split_scorer(&scorer);
}

void load_patterns(int taxa, const std::vector<Pattern> &patterns) {
  free_loaded();
  struct stretch *const st = &fixture_stretch;
  st->taxa = taxa;
  st->words = mask_words(taxa);
  st->patterns = (int)patterns.size();
  st->code_words = (taxa + 15) / 16;
  // One spare element keeps the allocations from having size zero when there are no patterns.
  const size_t n = patterns.size() + 1;
  st->codes = (uint64_t *)calloc(n * (size_t)st->code_words, sizeof *st->codes);
  st->counter = (int *)malloc(n * sizeof *st->counter);
  for (size_t p = 0; p < patterns.size(); p++) {
    // Codes are ORed in, so the words must start at zero, hence calloc. Sixteen codes fill a word:
    // k = 17 goes to word 1, shifted by 4 bits.
    for (int k = 0; k < taxa; k++)
      st->codes[p * (size_t)st->code_words + (size_t)(k / 16)] |=
          (uint64_t)base_code(patterns[p].bases[k]) << (4 * (k % 16));
    st->counter[p] = patterns[p].count;
    st->gap_free += patterns[p].count;
  }
  // A second pass, because frequencies need the final total. Counts 2, 1, 1, 1, 3 total 8 and give
  // 16/64 = 0.25.
  for (const Pattern &p : patterns) {
    const double f = (double)p.count / st->gap_free;
    st->norm2 += f * f;
  }
}

struct stretch *loaded(void) { return &fixture_stretch; }

// A failed ASSERT returns from this function only; the calling test runs on.
void pack_loaded(void) { ASSERT_EQ(Data_Bin(&fixture_stretch), FLAT_OK); }

struct split_scorer *fixture_scorer(void) {
  // A rebuild drops masks set through set_split_masks, so score_rank must stay the same between
  // setting them and building the matrix.
  if (!scorer.row_mask || scorer.words != fixture_stretch.words || scorer.rank != score_rank) {
    free_split_scorer(&scorer);
    EXPECT_EQ(make_split_scorer(fixture_stretch.words, score_rank, &scorer), FLAT_OK);
  }
  return &scorer;
}

std::vector<unsigned int> split_mask(const std::vector<int> &taxa) {
  std::vector<unsigned int> mask(fixture_stretch.words, 0);
  // Two bits per taxon, 16 taxa per word: taxon 17 is the lowest pair of word 1. XOR makes a taxon
  // listed twice cancel out, so {1, 2, 2} gives 3.
  for (int t : taxa) mask[(t - 1) / 16] ^= 3u << (2 * ((t - 1) % 16));
  return mask;
}

double fixture_score(const unsigned int *mask) {
  double score = -1.0;
  EXPECT_EQ(split_score(&fixture_stretch, mask, fixture_scorer(), &score), FLAT_OK);
  return score;
}

SMat fixture_matrix(int *entry_pattern) {
  SMat A = NULL;
  EXPECT_EQ(build_flattening_matrix(&fixture_stretch, fixture_scorer(), entry_pattern, &A), FLAT_OK);
  return A;
}

std::string score_line(const std::vector<unsigned int> &mask) {
  FILE *out = tmpfile();
  // getSVDscore writes to the global scoresfile, which is reset to NULL below so that it does not
  // keep pointing at a closed file.
  scoresfile = out;
  getSVDscore("", &fixture_stretch, mask.data(), fixture_scorer());
  rewind(out);
  char line[64] = "";
  if (!fgets(line, sizeof line, out)) line[0] = '\0';
  fclose(out);
  scoresfile = NULL;
  return line;
}

double dense_score(int taxa, const std::vector<Pattern> &patterns, const std::vector<int> &split,
                   int rank) {
  std::vector<bool> listed(taxa, false);
  // Toggled to agree with the XOR in split_mask.
  for (int t : split) listed[t - 1] = !listed[t - 1];
  int total = 0;
  for (const Pattern &p : patterns) total += p.count;

  /* Keys are the letters of each side, so the rows and columns follow
   * their own order: the singular values do not depend on it. */
  std::map<std::string, size_t> row_of, col_of;
  std::vector<std::tuple<std::string, std::string, double>> entries;
  double norm2 = 0.0;
  for (const Pattern &p : patterns) {
    const double f = (double)p.count / total;
    norm2 += f * f;
    // Skipped only after adding to norm2, so ambiguous patterns weigh in the norm but get no
    // matrix cell.
    if (p.bases.find_first_not_of("ACGT") != std::string::npos) continue;
    std::string r, c;
    for (int k = 0; k < taxa; k++) (listed[k] ? r : c) += p.bases[k];
    row_of.emplace(r, 0);
    col_of.emplace(c, 0);
    entries.emplace_back(r, c, f);
  }
  size_t i = 0;
  for (auto &rc : row_of) rc.second = i++;
  i = 0;
  for (auto &rc : col_of) rc.second = i++;
  const int m = (int)row_of.size(), n = (int)col_of.size();
  std::vector<double> f((size_t)m * n, 0.0);
  // Cells are assigned, not summed, so the patterns must be distinct.
  for (auto &e : entries) f[row_of[std::get<0>(e)] * n + col_of[std::get<1>(e)]] = std::get<2>(e);
  const double sum = reference_sum_of_squares(m, n, f, rank);
  // Rounding can lift sum slightly above norm2; the clamp avoids the root of a negative number.
  return sqrt(std::max(0.0, 1.0 - sum / norm2));
}

std::vector<Pattern> random_patterns(int taxa, int how_many, unsigned int seed) {
  std::mt19937 gen(seed);
  std::set<std::string> seen;
  std::vector<Pattern> patterns;
  // Ends only if how_many is at most 4^taxa, as repeats are redrawn.
  while ((int)patterns.size() < how_many) {
    std::string bases;
    for (int k = 0; k < taxa; k++) bases += "AGCT"[gen() % 4];
    if (!seen.insert(bases).second) continue;
    patterns.push_back({bases, (int)(gen() % 5) + 1});
  }
  return patterns;
}

std::vector<Pattern> cherry_tree_patterns(int cherries, int sites, unsigned int seed) {
  std::mt19937 gen(seed);
  const auto unit = [&gen]() { return (double)gen() / 4294967296.0; };
  const int taxa = 2 * cherries;
  /* Nodes: the taxa, then cherry c's parent at taxa + c, then the
   * caterpillar's inner nodes, the last one the root. */
  std::vector<int> parent(taxa + 2 * cherries - 1, -1);
  for (int t = 0; t < taxa; t++) parent[t] = taxa + t / 2;
  // With three cherries, parents 6 and 7 join at 9, then 9 and 8 at root 10. A parent's index is
  // always higher than its child's.
  for (int c = 0; c + 1 < cherries; c++) {
    const int joint = taxa + cherries + c;
    parent[c == 0 ? taxa : joint - 1] = joint;
    parent[taxa + c + 1] = joint;
  }
  std::vector<double> change(parent.size());
  for (double &p : change) p = 0.75 * (1.0 - exp(-4.0 / 3.0 * (0.02 + 0.1 * unit())));
  std::map<std::string, size_t> index;
  std::vector<Pattern> patterns;
  std::vector<int> state(parent.size());
  for (int s = 0; s < sites; s++) {
    // Descending order sets each parent's state before its children read it. A change adds 1 to 3
    // modulo 4, so it never lands on the old state.
    for (int v = (int)parent.size() - 1; v >= 0; v--)
      state[v] = parent[v] < 0              ? (int)(gen() % 4)
                 : unit() < change[v] ? (state[parent[v]] + 1 + (int)(gen() % 3)) % 4
                                      : state[parent[v]];
    std::string bases;
    for (int t = 0; t < taxa; t++) bases += "AGCT"[state[t]];
    // The size before the push is the new pattern's index; for a known column, emplace keeps the
    // old one.
    const auto found = index.emplace(bases, patterns.size());
    if (found.second)
      patterns.push_back({bases, 1});
    else
      patterns[found.first->second].count++;
  }
  return patterns;
}

std::vector<Pattern> alignment_patterns(const std::string &path, int *taxa) {
  std::ifstream in(path);
  int sites = 0;
  in >> *taxa >> sites;
  std::vector<std::string> seqs(*taxa);
  for (auto &s : seqs) {
    std::string name;
    in >> name >> s;
  }
  std::map<std::string, size_t> index;
  std::vector<Pattern> patterns;
  for (int j = 0; j < sites; j++) {
    std::string column;
    for (const auto &s : seqs) column += s[j];
    // These letters are the ones base_code maps to 4 or 15; other ambiguity codes stay.
    if (column.find_first_of("-N?") != std::string::npos) continue;
    const auto found = index.emplace(column, patterns.size());
    if (found.second) patterns.push_back({column, 0});
    patterns[found.first->second].count++;
  }
  return patterns;
}

std::vector<std::vector<int>> read_splits(const std::string &path) {
  std::ifstream in(path);
  // Stays 0 if the file cannot be opened, which yields no splits.
  int n = 0;
  in >> n;
  std::vector<std::vector<int>> splits(n);
  for (auto &split : splits) {
    int k = 0;
    in >> k;
    split.resize(k);
    for (int &t : split) in >> t;
  }
  return splits;
}
