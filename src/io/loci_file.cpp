/* Partition files of locus ranges, one locus a line: "[TYPE,] NAME =
 * RANGES", each range a site, FIRST-LAST or FIRST-LAST\STEP, 1-based,
 * separated by commas. */
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "io_internal.h"

// Turns the text of a partition file into a locus number for each site of the alignment. Each line
// is split at its first '=': the name goes into the caller's list, and the comma-separated ranges
// mark their sites in a working array. Loci are numbered from 0 in line order, and that number
// indexes both the names and the lines kept for messages. The working array is copied to the
// caller only once no site is left unmarked. A failure leaves the caller's list empty; after
// success free_locus_list releases it.
static std::string trimmed(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") + 1 - a);
}

/* A whole number, all of text; one of more digits than any alignment has
 * sites reads as LONG_MAX, which every range check refuses. */
static int site_number(const std::string &text, long *value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  *value = text.size() > 12 ? LONG_MAX : strtol(text.c_str(), NULL, 10);
  return 1;
}

// site_locus is indexed by site - 1 and holds -1 until a locus claims the site; line_of_locus is
// indexed by locus number.
struct loci_reader {
  const char *path;
  int sites;
  std::vector<int> site_locus;
  std::vector<long> line_of_locus;
  struct io_error *err;
};

/* Marks the sites of one range ("7", "1-100" or "3-300\3") for locus. */
static int take_range(const std::string &range, long line, int locus, loci_reader *r) {
  long first = 0, last = 0, step = 1;
  const size_t dash = range.find('-');
  const size_t slash = range.find('\\');
  // npos is the largest size_t, so min picks whichever mark comes first, or the whole text when
  // there is neither. "3-300\3" has its dash at 1 and backslash at 5: first is "3", last the 3
  // characters between them, step "3".
  const std::string a = trimmed(range.substr(0, std::min(dash, slash)));
  int ok = site_number(a, &first);
  last = first;
  if (ok && dash != std::string::npos)
    ok = site_number(trimmed(range.substr(dash + 1, slash == std::string::npos ? std::string::npos
                                                                                 : slash - dash - 1)),
                     &last);
  // A step needs a dash before it, so "7\3" and "7\3-9" are both refused.
  if (ok && slash != std::string::npos)
    ok = dash != std::string::npos && slash > dash &&
         site_number(trimmed(range.substr(slash + 1)), &step);
  if (!ok)
    return io_fail(r->err, "%s: line %ld: \"%s\" is not a site, a range FIRST-LAST or FIRST-LAST\\STEP",
                   r->path, line, trimmed(range).c_str());
  const std::string shown = trimmed(range);
  if (first < 1 || step < 1)
    return io_fail(r->err, "%s: line %ld: the range %s holds 0, but sites and steps count from 1",
                   r->path, line, shown.c_str());
  if (last < first)
    return io_fail(r->err, "%s: line %ld: the range %s ends before it starts", r->path, line,
                   shown.c_str());
  // Must come before the loop: it keeps the index s - 1 inside site_locus.
  if (last > r->sites)
    return io_fail(r->err, "%s: line %ld: %s %s reaches past the alignment's %d sites (1-%d)",
                   r->path, line, dash == std::string::npos ? "site" : "the range", shown.c_str(),
                   r->sites, r->sites);
  // "3-300\3" marks 3, 6, ... 300. Ranges of one locus may overlap; a site held by another locus
  // fails.
  for (long s = first; s <= last; s += step) {
    int *const at = &r->site_locus[(size_t)s - 1];
    if (*at >= 0 && *at != locus)
      return io_fail(r->err, "%s: line %ld: site %ld is already in the locus of line %ld", r->path,
                     line, s, r->line_of_locus[(size_t)*at]);
    *at = locus;
  }
  return 1;
}

static int add_locus_name(struct locus_list *out, const std::string &name) {
  if (!room_for_one((void **)&out->names, (size_t)out->count, sizeof *out->names)) return 0;
  out->names[out->count] = strdup(name.c_str());
  if (!out->names[out->count]) return 0;
  // Counted only once the copy is in place, as free_locus_list frees the names below count.
  out->count++;
  return 1;
}

int read_loci_file(const char *path, int sites, struct locus_list *out, struct io_error *err) {
  memset(out, 0, sizeof *out);
  std::string text;
  if (!read_whole_file(path, TEXT_LIMIT_SMALL, &text, err)) return 0;
  loci_reader r = {path, sites, std::vector<int>((size_t)sites, -1), {}, err};
  std::unordered_map<std::string, long> line_of_name;
  int ok = 1;
  for (const numbered_line &l : lines_of(text)) {
    const size_t eq = l.text.find('=');
    if (eq == std::string::npos) {
      ok = io_fail(err, "%s: line %ld: a locus is written NAME = RANGES (with an optional type "
                        "and comma first)", path, l.number);
      break;
    }
    std::string name = trimmed(l.text.substr(0, eq));
    const size_t comma = name.find(',');
    // "DNA, gene1" becomes "gene1"; the type is dropped unchecked.
    if (comma != std::string::npos) name = trimmed(name.substr(comma + 1));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
      ok = io_fail(err, "%s: line %ld: the locus needs a name of one word before '='", path,
                   l.number);
      break;
    }
    if (const char *c = control_byte(name)) {
      ok = io_fail(err, "%s: line %ld: %s", path, l.number,
                   control_byte_text("the name of locus", name, c).c_str());
      break;
    }
    // emplace keeps an existing entry, so on a duplicate seen.first->second is the earlier line.
    const auto seen = line_of_name.emplace(name, l.number);
    if (!seen.second) {
      ok = io_fail(err, "%s: line %ld: locus %s is named already on line %ld", path, l.number,
                   name.c_str(), seen.first->second);
      break;
    }
    if (!add_locus_name(out, name)) {
      ok = io_fail(err, "%s: out of memory for the loci", path);
      break;
    }
    // Pushed before the ranges are read, since take_range looks up the line of any locus that
    // already holds a site.
    r.line_of_locus.push_back(l.number);
    const std::string ranges = l.text.substr(eq + 1);
    size_t at = 0;
    // Runs at least once and also when at equals the size, so nothing after '=' or a trailing
    // comma yields an empty range, which take_range refuses.
    do {
      size_t end = ranges.find(',', at);
      if (end == std::string::npos) end = ranges.size();
      ok = take_range(ranges.substr(at, end - at), l.number, out->count - 1, &r);
      at = end + 1;
    } while (ok && at <= ranges.size());
    if (!ok) break;
  }
  if (ok && out->count == 0) ok = io_fail(err, "%s: the file names no locus", path);
  for (int s = 0; ok && s < sites; s++)
    if (r.site_locus[(size_t)s] < 0)
      ok = io_fail(err, "%s: site %d is in no locus; every site of the alignment must be in one",
                   path, s + 1);
  if (ok) {
    out->sites = sites;
    // At least one element is asked for, so that null means only that memory ran out.
    out->site_locus = (int *)malloc((size_t)(sites > 0 ? sites : 1) * sizeof(int));
    if (!out->site_locus) ok = io_fail(err, "%s: out of memory for the loci", path);
    else memcpy(out->site_locus, r.site_locus.data(), (size_t)sites * sizeof(int));
  }
  if (!ok) free_locus_list(out);
  return ok;
}

void free_locus_list(struct locus_list *list) {
  for (int i = 0; i < list->count; i++) free(list->names[i]);
  free(list->names);
  free(list->site_locus);
  memset(list, 0, sizeof *list);
}
