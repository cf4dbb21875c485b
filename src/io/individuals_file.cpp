/* The file of individuals per species: one species a line, its name (a
 * ':' after it is optional), then its individuals, separated by spaces or
 * commas; a name holding them in single quotes, as in Newick. */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "io_internal.h"

// Turns the species file into a species_map, the species numbered from 0 in file order.
// read_species_file splits each line with words_of, looks the individuals up in a table of the
// alignment's names and records each taxon's species in a local vector. The C arrays of out are
// allocated once the whole text has passed its checks, so an earlier failure leaves out zeroed.
static int is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }

/* A word in single quotes from line[*i] (the quote), as Newick writes a
 * name that holds blanks: '' inside stands for one quote.  0 when the
 * quote is not closed on its line. */
static int quoted_word(const std::string &line, size_t *i, std::string *word) {
  for (size_t j = *i + 1; j < line.size(); j++) {
    if (line[j] != '\'') {
      *word += line[j];
    } else if (j + 1 < line.size() && line[j + 1] == '\'') {
      *word += '\'';
      j++;
    } else {
      *i = j + 1;
      return 1;
    }
  }
  return 0;
}

/* The words of one line, a ':' ending the first; 0 on a quote not closed. */
static int words_of(const std::string &line, std::vector<std::string> *out) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) i++;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '\'') {
      if (!quoted_word(line, &i, &word)) return 0;
    } else {
      const size_t start = i;
      while (i < line.size() && !is_separator(line[i]) && line[i] != '\'' &&
             !(out->empty() && line[i] == ':'))
        i++;
      word = line.substr(start, i - start);
    }
    if (!word.empty()) out->push_back(word);
    if (i < line.size() && line[i] == ':' && out->size() == 1) i++;
  }
  return 1;
}

/* The first word of words (the species) or another (an individual) that
 * holds a control byte, as a message; "" when none does. */
static std::string control_byte_fault(const std::vector<std::string> &words) {
  for (size_t i = 0; i < words.size(); i++)
    if (const char *c = control_byte(words[i]))
      return control_byte_text(i == 0 ? "the species name" : "the individual", words[i], c);
  return "";
}

int read_species_file(const char *path, char *const *names, int taxa, struct species_map *out,
                      struct io_error *err) {
  memset(out, 0, sizeof *out);
  std::string text;
  if (!read_whole_file(path, TEXT_LIMIT_SMALL, &text, err)) return 0;
  std::unordered_map<std::string, int> taxon_of;
  for (int t = 0; t < taxa; t++) taxon_of.emplace(names[t], t);
  std::vector<int> species_of((size_t)taxa, -1);
  std::vector<long> line_of_species;
  std::vector<std::string> species;
  std::unordered_map<std::string, long> line_of_name;
  for (const numbered_line &l : lines_of(text)) {
    const long line = l.number;
    std::vector<std::string> words;
    if (!words_of(l.text, &words))
      return io_fail(err, "%s: line %ld: a quote that is not closed on its line", path, line);
    if (words.empty()) continue;
    const std::string fault = control_byte_fault(words);
    if (!fault.empty()) return io_fail(err, "%s: line %ld: %s", path, line, fault.c_str());
    const auto seen = line_of_name.emplace(words[0], line);
    if (!seen.second)
      return io_fail(err, "%s: line %ld: species %s is named already on line %ld", path, line,
                     words[0].c_str(), seen.first->second);
    if (words.size() == 1)
      return io_fail(err, "%s: line %ld: species %s has no individual in the alignment", path,
                     line, words[0].c_str());
    const int k = (int)species.size();
    species.push_back(words[0]);
    line_of_species.push_back(line);
    for (size_t i = 1; i < words.size(); i++) {
      const auto found = taxon_of.find(words[i]);
      if (found == taxon_of.end())
        return io_fail(err, "%s: line %ld: individual %s of species %s is not in the alignment%s",
                       path, line, words[i].c_str(), words[0].c_str(),
                       unknown_name_hint(words[i], names, taxa).c_str());
      int *const s = &species_of[(size_t)found->second];
      if (*s >= 0 && *s != k)
        return io_fail(err, "%s: line %ld: individual %s is already in species %s (line %ld)",
                       path, line, words[i].c_str(), species[(size_t)*s].c_str(),
                       line_of_species[(size_t)*s]);
      *s = k;
    }
  }
  if (species.empty()) return io_fail(err, "%s: the file names no species", path);
  for (int t = 0; t < taxa; t++)
    if (species_of[(size_t)t] < 0)
      return io_fail(err, "%s: taxon %s of the alignment is in no species", path, names[t]);
  out->species = (int)species.size();
  out->names = (char **)calloc(species.size(), sizeof *out->names);
  out->species_of = (int *)malloc((size_t)taxa * sizeof(int));
  int ok = out->names && out->species_of;
  for (int k = 0; ok && k < out->species; k++) ok = (out->names[k] = strdup(species[(size_t)k].c_str())) != NULL;
  if (!ok) {
    free_species_map(out);
    return io_fail(err, "%s: out of memory for the species", path);
  }
  memcpy(out->species_of, species_of.data(), (size_t)taxa * sizeof(int));
  return 1;
}

// Works on a partly built map: a null names array skips the loop. The zeroed map can be passed in
// again.
void free_species_map(struct species_map *map) {
  for (int k = 0; map->names && k < map->species; k++) free(map->names[k]);
  free(map->names);
  free(map->species_of);
  memset(map, 0, sizeof *map);
}
