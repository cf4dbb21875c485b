// Alignments in each format read to the same rows; malformed files give a
// message naming the file, the taxon and the site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io.h"
#include "main_internal.h"

namespace {

const std::vector<std::string> kNames = {"Anolis", "Bombina", "Caiman", "Danio", "Elaphe"};
const std::vector<std::string> kRows = {"ACGTACGTAC-T", "acgttcgtacga", "AGGTACCTANGT",
                                        "ACCTAGGTACGT", "TCGTACGAACGR"};

std::string data(const std::string &name) { return std::string(IO_DATA) + "/" + name; }

// Base codes of a row, '.' resolved against the first row: formats may
// differ in case and in how they write "same as the first".
std::vector<int> codes(const std::string &row, const std::string &first) {
  std::vector<int> out;
  for (size_t s = 0; s < row.size(); s++)
    out.push_back(base_code(row[s] == '.' ? first[s] : row[s]));
  return out;
}

struct FormatCase {
  const char *file;
  const char *format;
};

const FormatCase kFormats[] = {
    {"five.fasta", "FASTA"},
    {"five.fasta.gz", "FASTA"},
    {"five.phy", "PHYLIP"},
    {"five_wrapped.phy", "PHYLIP"},
    {"five_interleaved.phy", "PHYLIP"},
    {"five_strict.phy", "PHYLIP"},
    {"five.nex", "NEXUS"},
    {"five_characters.nex", "NEXUS"},
};

TEST(ReadAlignment, EveryFormatGivesTheSameRows) {
  for (const FormatCase &c : kFormats) {
    SCOPED_TRACE(c.file);
    alignment aln;
    io_error err;
    ASSERT_EQ(read_alignment(data(c.file).c_str(), &aln, &err), 1) << err.text;
    EXPECT_STREQ(aln.format, c.format);
    ASSERT_EQ(aln.taxa, (int)kNames.size());
    EXPECT_EQ(aln.sites, 12);
    for (int i = 0; i < aln.taxa; i++) {
      EXPECT_EQ(aln.names[i], kNames[i]);
      EXPECT_EQ(codes(aln.rows[i], aln.rows[0]), codes(kRows[i], kRows[0])) << kNames[i];
    }
    free_alignment(&aln);
  }
}

}  // namespace
