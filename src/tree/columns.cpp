/* Compression of an alignment's columns for the tree: every column is
 * kept, those with gaps too, since a quartet needs only its own four rows
 * to be free of them. */
#include "columns.h"

#include "site_codes.h"

/* FNV-1a of one column. */
static uint64_t column_hash(const unsigned char *column, int taxa) {
  uint64_t h = 1469598103934665603ull;
  for (int t = 0; t < taxa; t++) h = (h ^ column[t]) * 1099511628211ull;
  return h;
}

/* Column p of the rows, into column. */
static void gather_column(const tree_columns *c, size_t p, unsigned char *column) {
  for (int t = 0; t < c->taxa; t++) column[t] = c->rows[(size_t)t][p];
}

static bool same_column(const tree_columns *c, size_t p, const unsigned char *column) {
  for (int t = 0; t < c->taxa; t++)
    if (c->rows[(size_t)t][p] != column[t]) return false;
  return true;
}

/* The table twice as large, the columns placed again: the slots grow with
 * the distinct columns, not with the sites, and stay at most half full. */
static void double_slots(const tree_columns *c, std::vector<int> *slot, unsigned char *column) {
  slot->assign(slot->size() * 2, -1);
  const size_t mask = slot->size() - 1;
  for (size_t p = 0; p < c->counts.size(); p++) {
    gather_column(c, p, column);
    size_t at = (size_t)column_hash(column, c->taxa) & mask;
    while ((*slot)[at] >= 0) at = (at + 1) & mask;
    (*slot)[at] = (int)p;
  }
}

/* The rows to their size, one at a time, so that only one row is ever
 * held twice. */
static void trim_rows(tree_columns *c) {
  for (auto &r : c->rows) r.shrink_to_fit();
  c->row_ptr.clear();
  for (const auto &r : c->rows) c->row_ptr.push_back(r.data());
}

void compress_columns(int taxa, long sites, const unsigned char *const *codes, int site_patterns,
                      tree_columns *out) {
  out->taxa = taxa;
  out->counts.clear();
  out->rows.assign((size_t)taxa, std::vector<unsigned char>());
  out->site_pattern.assign(site_patterns ? (size_t)sites : 0, 0);
  out->gap_free = 0;
  std::vector<int> slot(16, -1);
  std::vector<unsigned char> column((size_t)taxa);
  for (long s = 0; s < sites; s++) {
    int usable = 1;
    for (int t = 0; t < taxa; t++) {
      column[(size_t)t] = codes[t][s];
      usable &= !code_drops_site(codes[t][s]);
    }
    out->gap_free += usable;
    const size_t mask = slot.size() - 1;
    size_t at = (size_t)column_hash(column.data(), taxa) & mask;
    while (slot[at] >= 0 && !same_column(out, (size_t)slot[at], column.data()))
      at = (at + 1) & mask;
    int p = slot[at];
    if (p < 0) {
      p = (int)out->counts.size();
      slot[at] = p;
      out->counts.push_back(0);
      for (int t = 0; t < taxa; t++) out->rows[(size_t)t].push_back(column[(size_t)t]);
      if (2 * out->counts.size() > slot.size()) double_slots(out, &slot, column.data());
    }
    out->counts[(size_t)p]++;
    if (site_patterns) out->site_pattern[(size_t)s] = p;
  }
  out->counts.shrink_to_fit();
  trim_rows(out);
}

pattern_view columns_view(const tree_columns *c) {
  return {c->taxa, (int)c->counts.size(), c->row_ptr.data()};
}
