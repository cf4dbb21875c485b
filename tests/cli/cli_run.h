// Runs the built program's subcommands and the classic driver on the same
// data, and reads the tab-separated tables they write.
#ifndef CLI_RUN_H
#define CLI_RUN_H

#include <sstream>
#include <string>
#include <vector>

#include "gzip_bytes.h"
#include "program_run.h"

namespace cli_test {

using flatrank_test::RunResult;
using flatrank_test::ScratchFile;
using Table = std::vector<std::vector<std::string>>;

inline std::string source_file(const std::string &relative) {
  return flatrank_test::read_whole_file(std::string(FLATRANK_SOURCE_DIR) + "/" + relative);
}

inline Table parse_tsv(const std::string &text) {
  Table rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream fields(line);
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.push_back("");
    rows.push_back(cells);
  }
  return rows;
}

// The cells of the column headed name, below the header.
inline std::vector<std::string> column(const Table &t, const std::string &name) {
  std::vector<std::string> cells;
  if (t.empty()) return cells;
  size_t c = 0;
  while (c < t[0].size() && t[0][c] != name) c++;
  if (c == t[0].size()) return cells;
  for (size_t r = 1; r < t.size(); r++) cells.push_back(c < t[r].size() ? t[r][c] : "<missing>");
  return cells;
}

// The file name of the run's output, or "" when the run did not leave it.
inline std::string output(const RunResult &r, const std::string &name) {
  const auto f = r.files.find(name);
  return f == r.files.end() ? "" : f->second;
}

// The scores that the classic driver writes for infile and splitsfile:
// the last field of each line after the count (whole alignment) or of
// every line (windows).
inline std::vector<std::string> classic_scores(const std::string &infile,
                                               const std::string &splitsfile,
                                               const std::vector<std::string> &args, bool windows) {
  const RunResult r =
      flatrank_test::run_program(args, {{"infile", infile}, {"splitsfile", splitsfile}});
  std::vector<std::string> scores;
  if (r.status != 0) return {"classic run failed: " + r.out};
  std::istringstream in(output(r, "scoresfile"));
  std::string line;
  if (!windows) std::getline(in, line);
  while (std::getline(in, line)) scores.push_back(line.substr(line.rfind(' ') + 1));
  return scores;
}

// An infile of the classic layout as FASTA.
inline std::string infile_as_fasta(const std::string &infile) {
  std::istringstream in(infile);
  int taxa = 0, sites = 0;
  in >> taxa >> sites;
  std::string fasta, name, row;
  for (int i = 0; i < taxa && in >> name >> row; i++) fasta += ">" + name + "\n" + row + "\n";
  return fasta;
}

// The first sites sites of an infile of the classic layout.
inline std::string infile_prefix(const std::string &infile, int sites) {
  std::istringstream in(infile);
  int taxa = 0, all = 0;
  in >> taxa >> all;
  std::string out = std::to_string(taxa) + " " + std::to_string(sites) + "\n", name, row;
  for (int i = 0; i < taxa && in >> name >> row; i++)
    out += name + " " + row.substr(0, sites) + "\n";
  return out;
}

}  // namespace cli_test

#endif
