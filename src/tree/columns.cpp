/* Compression of an alignment's columns for the tree: every column is
 * kept, those with gaps too, since a quartet needs only its own four rows
 * to be free of them. */
#include "columns.h"

#include <string.h>

#include "site_codes.h"

/* FNV-1a of one column. */
static uint64_t column_hash(const unsigned char *column, int taxa) {
  uint64_t h = 1469598103934665603ull;
  for (int t = 0; t < taxa; t++) h = (h ^ column[t]) * 1099511628211ull;
  return h;
}

void compress_columns(int taxa, long sites, const unsigned char *const *codes, tree_columns *out) {
  out->taxa = taxa;
  out->counts.clear();
  out->site_pattern.assign((size_t)sites, 0);
  out->gap_free = 0;
  std::vector<unsigned char> distinct; /* column after column */
  size_t slots = 16;
  while (slots < 2 * (size_t)sites) slots *= 2;
  std::vector<int> slot(slots, -1);
  std::vector<unsigned char> column((size_t)taxa);
  for (long s = 0; s < sites; s++) {
    int usable = 1;
    for (int t = 0; t < taxa; t++) {
      column[(size_t)t] = codes[t][s];
      usable &= !code_drops_site(codes[t][s]);
    }
    out->gap_free += usable;
    size_t at = (size_t)column_hash(column.data(), taxa) & (slots - 1);
    while (slot[at] >= 0 &&
           memcmp(&distinct[(size_t)slot[at] * (size_t)taxa], column.data(), (size_t)taxa) != 0)
      at = (at + 1) & (slots - 1);
    if (slot[at] < 0) {
      slot[at] = (int)out->counts.size();
      out->counts.push_back(0);
      distinct.insert(distinct.end(), column.begin(), column.end());
    }
    out->counts[(size_t)slot[at]]++;
    out->site_pattern[(size_t)s] = slot[at];
  }
  const size_t patterns = out->counts.size();
  out->rows.assign((size_t)taxa, std::vector<unsigned char>(patterns));
  for (size_t p = 0; p < patterns; p++)
    for (int t = 0; t < taxa; t++) out->rows[(size_t)t][p] = distinct[p * (size_t)taxa + (size_t)t];
  out->row_ptr.clear();
  for (const auto &r : out->rows) out->row_ptr.push_back(r.data());
}

pattern_view columns_view(const tree_columns *c) {
  return {c->taxa, (int)c->counts.size(), c->row_ptr.data()};
}
