/* The names closest to one that is not there, for messages that help the
 * user find the name meant. */
#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io_internal.h"

/* Names are compared on their first characters only: enough to rank them,
 * and no long word costs more than that. */
enum { COMPARED_MAX = 256 };

static std::string folded(const char *s) {
  std::string out;
  for (; *s && out.size() < COMPARED_MAX; s++) out.push_back((char)tolower((unsigned char)*s));
  return out;
}

/* Edits (insertions, deletions, substitutions) from a to b. */
static size_t edit_distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t above = row[j];
      const size_t change = diagonal + (a[i - 1] != b[j - 1]);
      row[j] = std::min(std::min(above, row[j - 1]) + 1, change);
      diagonal = above;
    }
  }
  return row[b.size()];
}

/* How far name is from word, or npos when it is not close.  A name that
 * begins with the word, or that the word begins with, is the closest kind
 * (a name cut at its first word, or one with its description, looks so)
 * when the shorter is more than a letter or two or ends where the longer
 * has a blank; then names within an edit of every third character. */
static size_t distance(const std::string &word, const std::string &name) {
  const std::string &longer = word.size() > name.size() ? word : name;
  const size_t shorter = std::min(word.size(), name.size());
  if (shorter == 0) return std::string::npos;
  const bool prefix = name.compare(0, shorter, word, 0, shorter) == 0;
  const bool at_blank = longer.size() > shorter && (longer[shorter] == ' ' || longer[shorter] == '_');
  if (prefix && (shorter >= 3 || at_blank)) return longer.size() - shorter;
  const size_t edits = edit_distance(word, name);
  return edits <= (shorter + 1) / 3 ? COMPARED_MAX + edits : std::string::npos;
}

static std::string quoted_list(char *const *names, const std::vector<int> &which) {
  std::string text;
  for (size_t k = 0; k < which.size(); k++)
    text += (k ? ", '" : "'") + std::string(names[which[k]]) + "'";
  return text;
}

std::string unknown_name_hint(const std::string &word, char *const *names, int count) {
  const std::string w = folded(word.c_str());
  std::vector<std::pair<size_t, int>> close;
  for (int i = 0; i < count; i++) {
    const size_t d = distance(w, folded(names[i]));
    if (d != std::string::npos) close.push_back({d, i});
  }
  const size_t shown = std::min<size_t>(3, close.size());
  std::partial_sort(close.begin(), close.begin() + (long)shown, close.end());
  std::vector<int> which;
  for (size_t k = 0; k < shown; k++) which.push_back(close[k].second);
  if (!which.empty()) return " (closest: " + quoted_list(names, which) + ")";
  for (int i = 0; i < count && i < 3; i++) which.push_back(i);
  return " (no name of the alignment is close; its first are " + quoted_list(names, which) + ")";
}

void name_hint(const char *word, char *const *names, int count, char *out, size_t size) {
  snprintf(out, size, "%s", unknown_name_hint(word, names, count).c_str());
}

void name_shown(const char *name, char *out, size_t size) {
  snprintf(out, size, "%s", printable(name).c_str());
}
