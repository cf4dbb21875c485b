// Splits files: names, numbers and the classic layout give the same splits;
// each malformed line is reported with its line and the name at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io.h"
#include "io_files.h"

namespace {

using io_test::data;
using io_test::scratch_file;

char *const kSplitsNames[] = {(char *)"Anolis", (char *)"Bombina", (char *)"Caiman",
                              (char *)"Danio", (char *)"Elaphe"};

std::vector<std::vector<int>> sides(const split_list &list) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < list.count; i++)
    out.emplace_back(list.splits[i].taxa, list.splits[i].taxa + list.splits[i].size);
  return out;
}

TEST(SplitsFile, NamesNumbersAndTheClassicLayoutAgree) {
  const std::vector<std::vector<int>> expected = {{0, 1}, {2, 3}};
  for (const char *file : {"splits_names.txt", "splits_numbers.txt", "splits_classic.txt"}) {
    SCOPED_TRACE(file);
    split_list list;
    io_error err;
    ASSERT_EQ(read_splits_file(data(file).c_str(), kSplitsNames, 5, &list, &err), 1) << err.text;
    EXPECT_EQ(sides(list), expected);
    for (int i = 0; i < list.count; i++) {
      EXPECT_EQ(list.splits[i].role, ROLE_LISTED);
      EXPECT_EQ(list.splits[i].edge, 0);
    }
    free_split_list(&list);
  }
}

struct SplitsCase {
  const char *content;
  std::vector<std::vector<int>> sides;
};

// The side keeps the order in which it is written; quotes hold names with
// blanks; a name wins over a number of the same spelling.
TEST(SplitsFile, LayoutsOfOneLine) {
  char *const names[] = {(char *)"Homo sapiens", (char *)"Pan", (char *)"3", (char *)"Mus",
                         (char *)"Rattus"};
  const SplitsCase cases[] = {
      {"Pan,'Homo sapiens'\n", {{1, 0}}},
      {"\"Homo sapiens\" Pan|Mus 3 Rattus\n", {{0, 1}}},
      {"3 Mus\n", {{2, 3}}},
      {"5 4\n", {{4, 3}}},
      {"Mus|Pan 'Homo sapiens' 3 Rattus\n\n# end\n", {{3}}},
      {"1\n1 3\n", {{2}}},          // the classic layout wins where both read
      {"1\n2 3\n", {{0}, {1, 2}}},  // "2 3" on its own line: not one count and one split
      {"2\n2 3\n1 4 5\n", {{1}, {1, 2}, {0, 3, 4}}},
  };
  for (const SplitsCase &c : cases) {
    SCOPED_TRACE(c.content);
    split_list list;
    io_error err;
    const std::string path = scratch_file("splits.txt", c.content);
    ASSERT_EQ(read_splits_file(path.c_str(), names, 5, &list, &err), 1) << err.text;
    EXPECT_EQ(sides(list), c.sides);
    free_split_list(&list);
  }
}

struct SplitsErrorCase {
  const char *content;
  const char *message;  // after the file's name and ": "
};

TEST(SplitsFile, MalformedFilesNameTheLineAndTheTaxon) {
  const SplitsErrorCase cases[] = {
      {"Anolis Frog\n",
       "line 1: 'Frog' is not a taxon of the alignment (no name of the alignment is close; its "
       "first are 'Anolis', 'Bombina', 'Caiman')"},
      {"Anolis Bombina\n\n Caiman,Anolsi\n",
       "line 3: 'Anolsi' is not a taxon of the alignment (closest: 'Anolis')"},
      {"Anolis Anolis\n", "line 1: taxon 'Anolis' is listed twice"},
      {"Anolis | Anolis Bombina Caiman Danio Elaphe\n", "line 1: taxon 'Anolis' is listed twice"},
      {"Anolis | Bombina Caiman\n", "line 1: taxon 'Danio' is on neither side of the split"},
      {"Anolis | Bombina | Caiman Danio Elaphe\n", "line 1: more than one '|' in the split"},
      {"| Anolis\n", "line 1: the split has no taxa on its first side"},
      {"Anolis Bombina Caiman Danio Elaphe\n", "line 1: the split lists every taxon on one side"},
      {"1 6\n", "line 1: taxon number 6 is outside 1 to 5"},
      {"0\n", "holds no splits"},  // the classic layout with no splits
      {"'Anolis\n", "line 1: a quote that is not closed"},
      {"# nothing but a comment\n", "holds no splits"},
      {"", "holds no splits"},
      {"2\n2 1 1\n1 3\n", "line 2: taxon 'Anolis' is listed twice"},
      {"1\n0\n", "line 2: the split has no taxa on its first side"},
  };
  for (const SplitsErrorCase &c : cases) {
    SCOPED_TRACE(c.content);
    split_list list;
    io_error err;
    const std::string path = scratch_file("bad_splits.txt", c.content);
    ASSERT_EQ(read_splits_file(path.c_str(), kSplitsNames, 5, &list, &err), 0);
    EXPECT_EQ(std::string(err.text), path + ": " + c.message);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.splits, nullptr);
  }
}

// The names offered for one that is not there: those that begin with it
// or that it begins with (a FASTA name with its description, or cut to its
// first word), then the nearest by edits, whatever the case.
TEST(SplitsFile, AnUnknownNameListsTheClosestNames) {
  char *const names[] = {(char *)"Scer Rokas2003", (char *)"Spar", (char *)"Smik", (char *)"Skud",
                         (char *)"Sbay", (char *)"Cgla", (char *)"Sc"};
  const struct {
    const char *word;
    const char *hint;
  } cases[] = {
      {"Scer", "(closest: 'Scer Rokas2003')"},
      {"scer_rokas2003", "(closest: 'Scer Rokas2003')"},
      {"Smak", "(closest: 'Smik')"},
      {"SPAR", "(closest: 'Spar')"},
      {"Scx", "(closest: 'Sc')"},
      {"Kluyveromyces", "(no name of the alignment is close; its first are 'Scer Rokas2003', "
                        "'Spar', 'Smik')"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    split_list list;
    io_error err;
    const std::string path = scratch_file("unknown.txt", std::string("Spar '") + c.word + "'\n");
    ASSERT_EQ(read_splits_file(path.c_str(), names, 7, &list, &err), 0);
    EXPECT_EQ(std::string(err.text),
              path + ": line 1: '" + c.word + "' is not a taxon of the alignment " + c.hint);
  }
}

TEST(SplitsFile, ACompressedFileCutShortIsRefused) {
  split_list list;
  io_error err;
  const std::string gz = gzip_bytes("Anolis Bombina\nCaiman Danio\n");
  for (const std::string &damaged : {io_test::cut_in_half(gz), io_test::without_trailer(gz)}) {
    const std::string path = scratch_file("cut_splits.gz", damaged);
    ASSERT_EQ(read_splits_file(path.c_str(), kSplitsNames, 5, &list, &err), 0);
    EXPECT_EQ(std::string(err.text), path + ": the compressed file is truncated or damaged");
    EXPECT_EQ(list.count, 0);
  }
  const std::string path = scratch_file("whole_splits.gz", gz);
  ASSERT_EQ(read_splits_file(path.c_str(), kSplitsNames, 5, &list, &err), 1) << err.text;
  EXPECT_EQ(sides(list), (std::vector<std::vector<int>>{{0, 1}, {2, 3}}));
  free_split_list(&list);
}

TEST(SplitsFile, AMissingFileIsNamed) {
  split_list list;
  io_error err;
  ASSERT_EQ(read_splits_file("/nonexistent/splits", kSplitsNames, 5, &list, &err), 0);
  EXPECT_STREQ(err.text, "/nonexistent/splits: cannot be opened (No such file or directory)");
}

}  // namespace
