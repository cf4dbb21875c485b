// Pattern tables for the tree tests: from a classic infile or from pattern
// strings, and known trees built directly.
#ifndef TREE_FIXTURE_H
#define TREE_FIXTURE_H

#include <string>
#include <vector>

#include "assembly.h"
#include "quartets.h"

// A pattern table that owns its rows; view() lends them to the builder.
struct PatternTable {
  int taxa = 0;
  std::vector<std::vector<unsigned char>> rows;  // rows[taxon][pattern]: base codes
  std::vector<int> counts;
  std::vector<const unsigned char *> row_ptr;
  pattern_view view();
};

// From patterns written as IUPAC letters, one string per pattern.
PatternTable table_of(int taxa, const std::vector<std::pair<std::string, int>> &patterns);

// The gap-free patterns of a classic infile under tests/tree/data.
PatternTable read_fixture(const std::string &name);

// A caterpillar of the taxa in this order: the first two and the last two
// are cherries.
unrooted_tree caterpillar_tree(const std::vector<int> &order);

// Every quartet of t's taxa, resolved as t displays it, weight 1.
std::vector<quartet> quartets_of_tree(const unrooted_tree &t);

#endif
