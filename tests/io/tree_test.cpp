// Trees: a known tree's splits and nearest-neighbour alternatives, rooted
// or not, from Newick or NEXUS; every malformed tree with its message; the
// tree written back with its edges labelled.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io.h"
#include "io_files.h"

namespace {

using io_test::data;
using io_test::scratch_file;

// Reads trees from Newick or NEXUS text with read_tree, turns them into splits with tree_splits
// and writes them back with tree_newick, comparing each result with one worked out by hand. Taxa
// appear in splits as positions in a name array such as this one, so its order fixes the expected
// numbers. A tree that was read must be freed, as must its split list and any text written from
// it; a refused tree leaves a null node pointer. The last tests check all_splits, which needs no
// tree, by count, order and uniqueness.
char *const kTreeNames[] = {(char *)"Anolis", (char *)"Bombina", (char *)"Caiman", (char *)"Danio",
                            (char *)"Elaphe"};

// A copy of one split that owns its taxa, so it can be compared after the list is freed. Equality
// is by order too: {0, 1} and {1, 0} differ, so expected rows list the taxa as the code gives
// them.
struct SplitRow {
  std::vector<int> taxa;
  int edge;
  split_role role;
  bool operator==(const SplitRow &o) const {
    return taxa == o.taxa && edge == o.edge && role == o.role;
  }
};

// Lets a failed comparison print the rows readably; it must stay in the namespace of SplitRow for
// the test library to find it.
std::ostream &operator<<(std::ostream &os, const SplitRow &r) {
  os << "{edge " << r.edge << " role " << r.role << ":";
  for (int t : r.taxa) os << " " << t;
  return os << "}";
}

std::vector<SplitRow> rows_of(const split_list &list) {
  std::vector<SplitRow> out;
  for (int i = 0; i < list.count; i++) {
    const split &s = list.splits[i];
    out.push_back({std::vector<int>(s.taxa, s.taxa + s.size), s.edge, s.role});
  }
  return out;
}

// Expects a tree of exactly five taxa. An ASSERT cannot be used in a function that returns a
// value, so a failed read is recorded with ADD_FAILURE and gives an empty list, which for a star
// tree would be the right answer.
std::vector<SplitRow> splits_of_tree(const std::string &path, char *const *names, int with_nni) {
  tree t;
  io_error err;
  split_list list;
  if (!read_tree(path.c_str(), names, 5, &t, &err)) {
    ADD_FAILURE() << err.text;
    return {};
  }
  EXPECT_EQ(tree_splits(&t, 5, with_nni, &list), 1);
  // The rows are copied before the list and tree are freed.
  std::vector<SplitRow> rows = rows_of(list);
  free_split_list(&list);
  free_tree(&t);
  return rows;
}

// ((A,B),C,(D,E)): edge 1 is AB|CDE with alternatives AC|BDE and ADE|BC;
// edge 2 is DE|ABC with alternatives DAB|CE and DC|ABE, each as its
// smaller side.
const std::vector<SplitRow> kFiveWithNni = {
    {{0, 1}, 1, ROLE_TREE}, {{0, 2}, 1, ROLE_ALTERNATIVE}, {{1, 2}, 1, ROLE_ALTERNATIVE},
    {{3, 4}, 2, ROLE_TREE}, {{2, 4}, 2, ROLE_ALTERNATIVE}, {{2, 3}, 2, ROLE_ALTERNATIVE},
};

TEST(TreeSplits, AKnownTreeRootedOrNotFromNewickOrNexus) {
  for (const char *file : {"five.nwk", "five_rooted.nwk", "five_trees.nex"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(splits_of_tree(data(file), kTreeNames, 1), kFiveWithNni);
    // Without alternatives just the two ROLE_TREE rows remain, and they keep edge numbers 1 and 2.
    EXPECT_EQ(splits_of_tree(data(file), kTreeNames, 0),
              (std::vector<SplitRow>{kFiveWithNni[0], kFiveWithNni[3]}));
  }
}

struct TreeCase {
  const char *newick;
  std::vector<SplitRow> splits;
};

TEST(TreeSplits, ShapesOfTrees) {
  char *const names[] = {(char *)"Homo sapiens", (char *)"Pan", (char *)"Gorilla", (char *)"Pongo",
                         (char *)"Hylobates"};
  // In the first case the edge parts Pan and Homo sapiens from the other three. Gorilla, the first
  // subtree at the far end, changes places: with Pan it gives {1, 2}, with Homo sapiens {0, 2}. In
  // the third case the deeper edge, {3, 4}, is numbered 1 and the one above it 2, whose smaller
  // side {0, 1} lies towards the root.
  const TreeCase cases[] = {
      // A multifurcating end: its first subtree against the others.
      {"(Pan,'Homo sapiens',(Gorilla,Pongo,Hylobates));",
       {{{0, 1}, 1, ROLE_TREE}, {{1, 2}, 1, ROLE_ALTERNATIVE}, {{0, 2}, 1, ROLE_ALTERNATIVE}}},
      // Underscores for blanks; a node of one child is no edge of its own.
      {"((Homo_sapiens,(Pan)),((Gorilla)),(Pongo,Hylobates));",
       {{{0, 1}, 1, ROLE_TREE},
        {{0, 2}, 1, ROLE_ALTERNATIVE},
        {{1, 2}, 1, ROLE_ALTERNATIVE},
        {{3, 4}, 2, ROLE_TREE},
        {{2, 4}, 2, ROLE_ALTERNATIVE},
        {{2, 3}, 2, ROLE_ALTERNATIVE}}},
      // A root of two children, one a leaf: its other edge is no split.
      {"(Pan,('Homo sapiens',(Gorilla,(Pongo,Hylobates))));",
       {{{3, 4}, 1, ROLE_TREE},
        {{2, 3}, 1, ROLE_ALTERNATIVE},
        {{2, 4}, 1, ROLE_ALTERNATIVE},
        {{0, 1}, 2, ROLE_TREE},
        {{0, 2}, 2, ROLE_ALTERNATIVE},
        {{1, 2}, 2, ROLE_ALTERNATIVE}}},
      // A star has no internal edge.
      {"(Pan,'Homo sapiens',Gorilla,Pongo,Hylobates);", {}},
  };
  for (const TreeCase &c : cases) {
    SCOPED_TRACE(c.newick);
    EXPECT_EQ(splits_of_tree(scratch_file("shape.nwk", c.newick), names, 1), c.splits);
  }
}

struct TreeErrorCase {
  const char *content;
  const char *message;  // after the file's name and ": "
};

TEST(ReadTree, MalformedTreesAreNamed) {
  // Columns count from 1 and start again on each line: in "(Anolis,," the second comma is column
  // 9. Input that ends too soon is reported one past its last character, but an open comment at
  // its '['. The unquoted Bom ends at the '[', so its message shows only that part. \a is written
  // for 0x07 because a hex escape would swallow the b after it. The long chain shows that groups
  // of one child count against the node limit.
  const TreeErrorCase cases[] = {
      {"(Anolis,Bombina,Caiman,Danio,Frog);",
       "line 1: the tree's leaf 'Frog' is not a taxon of the alignment (no name of the "
       "alignment is close; its first are 'Anolis', 'Bombina', 'Caiman')"},
      {"(Anolis,Bombina,Caiman,Danio,elaphe);",
       "line 1: the tree's leaf 'elaphe' is not a taxon of the alignment (closest: 'Elaphe')"},
      {"(Anolis,Bombina,Caiman,Danio,(((((((((((((((((((((((((((Elaphe))))))))))))))))))))))))))"
       "));",
       "line 1, column 56: more nodes than a tree of the alignment's taxa has"},
      {"(Anolis,Bombina,\n(Caiman,Anolis),Danio,Elaphe);",
       "line 2: taxon 'Anolis' is a leaf of the tree twice"},
      {"(Anolis,Bombina,Caiman,Danio);",
       "taxon 'Elaphe' of the alignment is not a leaf of the tree"},
      {"(Anolis,Bombina,Caiman,Danio,Elaphe)", "line 1, column 37: the tree does not end with ';'"},
      {"(Anolis,,Bombina,Caiman,Danio,Elaphe);", "line 1, column 9: a leaf without a name"},
      {"(Anolis:x,Bombina,Caiman,Danio,Elaphe);", "line 1, column 9: a branch length that is not a number"},
      {"(Anolis,Bombina", "line 1, column 16: the tree ends before every '(' is closed"},
      {"(Anolis,Bombina,(Caiman,Danio,Elaphe);", "line 1, column 38: ';' before every '(' is closed"},
      {"(Anolis,Bombina,\n (Caiman,Danio) (Elaphe));", "line 2, column 17: '(' where ',' or ')' belongs"},
      {"(Anolis,Bombina,\n (Caiman,Danio),Elaphe)x\n", "line 2, column 25: the tree does not end with ';'"},
      {"(Anolis,Bom\x1b[0mbina,Caiman,Danio,Elaphe);",
       "line 1, column 9: the name 'Bom\\x1B' holds the control byte 0x1B"},
      {"(Anolis,'Bom\abina',Caiman,Danio,Elaphe);",
       "line 1, column 9: the name 'Bom\\x07bina' holds the control byte 0x07"},
      {"(Anolis,Bombina)(Caiman);", "line 1, column 17: '(' where the tree's closing ';' belongs"},
      {"('Anolis,Bombina);", "line 1, column 19: a quoted name that is not closed"},
      {"(Anolis[,Bombina);", "line 1, column 8: a comment '[' that is not closed"},
      {"  \n", "the file is empty"},
  };
  for (const TreeErrorCase &c : cases) {
    SCOPED_TRACE(c.content);
    tree t;
    io_error err;
    const std::string path = scratch_file("bad.nwk", c.content);
    ASSERT_EQ(read_tree(path.c_str(), kTreeNames, 5, &t, &err), 0);
    EXPECT_EQ(std::string(err.text), path + ": " + c.message);
    // A failed read must leave no nodes behind, since the caller frees nothing here.
    EXPECT_EQ(t.node, nullptr);
  }
}

// Groups of one child are left out, their lengths added to the child's,
// each once however long the chain.
TEST(TreeNewick, ChainsOfOneChildAddTheirLengthsOnce) {
  tree t;
  io_error err;
  // The lengths above Anolis are 1, 2, 4 and 8, so 15 shows that each was added exactly once; one
  // left out or taken twice would change the sum. Caiman gets 1 + 1 = 2.
  const std::string path = scratch_file(
      "chain.nwk", "((((Anolis:1):2):4):8,Bombina:1,((Caiman:1):1,(Danio:1,Elaphe:1):3):1);");
  ASSERT_EQ(read_tree(path.c_str(), kTreeNames, 5, &t, &err), 1) << err.text;
  char *const text = tree_newick(&t, kTreeNames, nullptr);
  EXPECT_STREQ(text, "(Anolis:15,Bombina:1,(Caiman:2,(Danio:1,Elaphe:1):3):1);");
  free(text);
  free_tree(&t);
}

// The first tree of the first TREES block, its tokens translated, however
// the TREE command is written.
TEST(ReadTree, NexusTreesBlocks) {
  const std::vector<SplitRow> expected = {{{0, 1}, 1, ROLE_TREE}, {{3, 4}, 2, ROLE_TREE}};
  // The second tree of the first file would give {0, 2}, so the expected rows show that the first
  // is taken. In the second file the comment ends at its first ']' despite the inner '[', and its
  // ';' ends no command. Commands are matched in either case, and a tree may run over lines.
  const char *const cases[] = {
      "#NEXUS\nbegin trees;\n translate 1 Anolis, 2 'Bombina', 3 Caiman, 4 Danio, 5 Elaphe;\n"
      " tree one = [&U] ((1,2),3,(4,5));\n tree two = ((1,3),2,(4,5));\nend;\n",
      "#nexus\n[a comment [ ; ]\nBEGIN TAXA; DIMENSIONS NTAX=5; TAXLABELS Anolis Bombina Caiman "
      "Danio Elaphe; END;\nBEGIN TREES; UTREE * 'the tree' = ((Anolis,Bombina),Caiman,\n"
      "(Danio,Elaphe));\nEND;\n",
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(splits_of_tree(scratch_file("trees.nex", text), kTreeNames, 0), expected);
  }
  const TreeErrorCase errors[] = {
      {"#NEXUS\nbegin trees;\n translate 1 Anolis, 2;\n tree t = (1,2);\nend;\n",
       "line 3: TRANSLATE gives '2' no name"},
      {"#NEXUS\nbegin trees;\n translate 1 Anolis 2 Bombina;\nend;\n",
       "line 3: TRANSLATE has '2' where ',' or ';' belongs"},
      {"#NEXUS\nbegin trees; tree (A,B);\nend;\n", "line 2: a TREE command without 'NAME ='"},
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=1; end;\n", "no tree in a TREES block"},
      {"#NEXUS\nbegin trees;\n tree t = ((Anolis,Bombina),Caiman,\n(Danio,Frog));\nend;\n",
       "line 4: the tree's leaf 'Frog' is not a taxon of the alignment (no name of the alignment "
       "is close; its first are 'Anolis', 'Bombina', 'Caiman')"},
      // Once made NCL's tree reader stop the process.
      {"#NEXUS\nBEGIN TREES;\xfa  RANS\xb8lpqe;\n  TREE first =U( [](& \xc9\xc5"
       "0.1,2:0.2):0.00,"
       "3:0.3,(4:0.1,5:0.2):0.4);));\nEND;\n",
       "line 3, column 16: '(' where the tree's closing ';' belongs"},
  };
  for (const TreeErrorCase &c : errors) {
    SCOPED_TRACE(c.content);
    tree t;
    io_error err;
    const std::string path = scratch_file("bad_trees.nex", c.content);
    ASSERT_EQ(read_tree(path.c_str(), kTreeNames, 5, &t, &err), 0);
    EXPECT_EQ(std::string(err.text), path + ": " + c.message);
  }
}

TEST(ReadTree, ACompressedTreeCutShortIsRefused) {
  tree t;
  io_error err;
  const std::string gz = gzip_bytes("((Anolis,Bombina),Caiman,(Danio,Elaphe));\n");
  const std::string path = scratch_file("cut.nwk.gz", io_test::cut_in_half(gz));
  ASSERT_EQ(read_tree(path.c_str(), kTreeNames, 5, &t, &err), 0);
  // The damage must be reported as such, not as a tree that ends before its groups are closed.
  EXPECT_EQ(std::string(err.text), path + ": the compressed file is truncated or damaged");
  EXPECT_EQ(t.node, nullptr);
}

TEST(TreeNewick, LabelledEdgesLengthsAndQuotedNames) {
  char *const names[] = {(char *)"Anolis", (char *)"Bombina b", (char *)"Caiman", (char *)"Danio",
                         (char *)"O'Elaphe"};
  tree t;
  io_error err;
  // The label 10 on the last group is not kept: it is missing from both texts below. 3e-7 comes
  // back as 3e-07, the same value written another way, and Danio, which has no length, is given
  // none.
  const std::string path = scratch_file(
      "named.nwk", "((Anolis:0.1,'Bombina b':0.2):0.05,Caiman:3e-7,(Danio,'O''Elaphe')10:0.4);");
  ASSERT_EQ(read_tree(path.c_str(), names, 5, &t, &err), 1) << err.text;
  // Indexed by edge number. Edges count from 1, so entry 0 is unused, and two internal edges need
  // three entries. The label with blanks and parentheses has to be quoted on writing or it would
  // not read back as one name.
  char *const labels[] = {nullptr, (char *)"0.012", (char *)"0.3 (0.1)"};
  char *const text = tree_newick(&t, names, labels);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text,
               "((Anolis:0.1,'Bombina b':0.2)0.012:0.05,Caiman:3e-07,(Danio,'O''Elaphe')"
               "'0.3 (0.1)':0.4);");
  char *const plain = tree_newick(&t, names, nullptr);
  EXPECT_STREQ(plain, "((Anolis:0.1,'Bombina b':0.2):0.05,Caiman:3e-07,(Danio,'O''Elaphe'):0.4);");
  // What it writes reads back to the same tree.
  tree again;
  // Reads the labelled text, so the quoted label must also be accepted where an inner node's name
  // stands.
  ASSERT_EQ(read_tree(scratch_file("again.nwk", text).c_str(), names, 5, &again, &err), 1)
      << err.text;
  split_list a, b;
  ASSERT_EQ(tree_splits(&t, 5, 1, &a), 1);
  ASSERT_EQ(tree_splits(&again, 5, 1, &b), 1);
  // Compares taxa, edge numbers and roles, but not the lengths.
  EXPECT_EQ(rows_of(a), rows_of(b));
  free_split_list(&a);
  free_split_list(&b);
  free(text);
  free(plain);
  free_tree(&t);
  free_tree(&again);
}

struct CountCase {
  int taxa;
  int count;
};

// The counts follow 2^(n-1) - n - 1: for 5 taxa 16 - 6 = 10, for 9 taxa 256 - 10 = 246.
TEST(AllSplits, EveryNontrivialSplitOnce) {
  for (const CountCase c :
       {CountCase{4, 3}, CountCase{5, 10}, CountCase{6, 25}, CountCase{9, 246}}) {
    SCOPED_TRACE(c.taxa);
    split_list list;
    io_error err;
    ASSERT_EQ(all_splits(c.taxa, &list, &err), 1) << err.text;
    ASSERT_EQ(list.count, c.count);
    // Each the side without the last taxon, as a classic splits file of
    // every split lists it, by the size of the smaller side.
    std::vector<std::vector<int>> seen;
    // Holds the smaller side's size of the split before, which may not shrink along the list. With
    // 6 taxa, sides of 2 and of 4 both count as 2 and come before those of 3.
    int smaller = 2;
    for (const SplitRow &r : rows_of(list)) {
      const int size = (int)r.taxa.size();
      // A split and its complement are the same split; listing only the side without the last
      // taxon keeps both from appearing.
      EXPECT_NE(r.taxa.back(), c.taxa - 1) << r;
      EXPECT_GE(std::min(size, c.taxa - size), smaller) << r;
      smaller = std::min(size, c.taxa - size);
      EXPECT_GE(size, 2);
      EXPECT_LE(size, c.taxa - 2);
      EXPECT_TRUE(std::is_sorted(r.taxa.begin(), r.taxa.end())) << r;
      seen.push_back(r.taxa);
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, equal sides are neighbours, and unique returns the end only if there are
    // none. Distinct valid sides in the expected number mean that no split is missing.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    free_split_list(&list);
  }
}

TEST(AllSplits, OutsideTheRangeOfTaxa) {
  split_list list;
  io_error err;
  // 21 taxa would give 2^20 - 22 = 1048554 splits, shown rounded as 1.049e+06. The limits 4 and 20
  // are themselves allowed.
  EXPECT_EQ(all_splits(21, &list, &err), 0);
  EXPECT_STREQ(err.text,
               "21 taxa have 1.049e+06 nontrivial splits: --all-splits takes at most 20 taxa;"
               " list the splits to score in a splits file instead");
  EXPECT_EQ(all_splits(3, &list, &err), 0);
  EXPECT_STREQ(err.text, "3 taxa have no nontrivial split: --all-splits needs at least 4");
}

}  // namespace
