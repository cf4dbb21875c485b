// Inputs and option values of the subcommands that once took all the memory
// they were allowed, or ended in an uncaught exception: headers that declare
// far more than their files hold, compressed files that expand without end,
// replicates and threads that no machine can serve.  Each fails with its
// one-line message and status 1 inside an address-space limit, and leaves
// no output of any kind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "address_space.h"
#include "program_run.h"

namespace {

using flatrank_test::RunOptions;
using flatrank_test::ScratchFile;

// head, then repeat repeated count times, as one gzip member: a small file
// that expands to far more than a limit allows.
std::string gzip_bomb(const std::string &head, const std::string &repeat, long count) {
  z_stream z = {};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[1 << 16];
  const auto feed = [&](const std::string &text, int flush) {
    z.next_in = (Bytef *)text.data();
    z.avail_in = (uInt)text.size();
    do {
      z.next_out = (Bytef *)buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  std::string block;
  while (block.size() < (1u << 20)) block += repeat;
  for (long done = 0; done < count; done += (long)(block.size() / repeat.size()))
    feed(block, Z_NO_FLUSH);
  feed("", Z_FINISH);
  deflateEnd(&z);
  return out;
}

const char kAln[] =
    ">a\nACGTACGTAA\n>b\nACGTACGTCA\n>c\nACGAACGTAA\n>d\nACGTTCGTAG\n>e\nACGTTCGTAA\n";

// 128 MiB of text in each bomb, against a limit of 64 MiB.
const long kBombLines = 32L << 20;

struct MemoryCase {
  const char *label;
  std::vector<std::string> args;
  std::function<std::vector<ScratchFile>()> files;  // made when the case runs
  long limit;                                       // bytes of address space
  std::string message;                              // how standard error begins
};

using Files = std::vector<ScratchFile>;

std::function<Files()> these(const Files &files) {
  return [files] { return files; };
}

std::function<Files()> bomb(const char *name, const char *head, const char *repeat) {
  return [=] { return Files{{name, gzip_bomb(head, repeat, kBombLines)}}; };
}

void PrintTo(const MemoryCase &c, std::ostream *os) { *os << c.label; }

std::vector<MemoryCase> memory_cases() {
  return {
      {"PhylipHeaderAlone",
       {"score", "huge.phy", "--all-splits"},
       these({{"huge.phy", "100000 100000\n"}}),
       64L << 20,
       "flatrank score: huge.phy: the header gives 100000 taxa, but the file ends after 0 of "
       "them\n"},
      {"PhylipHeaderOfOneRow",
       {"tree", "huge.phy"},
       these({{"huge.phy", "10000 10000\nA ACGT\n"}}),
       64L << 20,
       "flatrank tree: huge.phy: the header gives 10000 taxa, but the file ends after 1 of them\n"},
      {"NexusDimensions",
       {"score", "huge.nex", "--all-splits"},
       these({{"huge.nex",
               "#NEXUS\nbegin data; dimensions ntax=100000 nchar=100000; format datatype=dna;\n"
               "matrix\na ACGT\n;\nend;\n"}}),
       64L << 20,
       "flatrank score: huge.nex: line 2: DIMENSIONS declares 100000 taxa of 100000 sites, more "
       "than the file's 85 characters can hold\n"},
      {"SplitsBomb",
       {"score", "aln.fa", "--splits", "bomb.gz"},
       bomb("bomb.gz", "", "a b\n"),
       64L << 20,
       "flatrank score: bomb.gz: out of memory after reading "},
      {"TreeBomb",
       {"score", "aln.fa", "--tree", "bomb.gz"},
       bomb("bomb.gz", "(", "a,b,"),
       64L << 20,
       "flatrank score: bomb.gz: out of memory after reading "},
      {"FastaRowLongerThanTheFirst",
       {"score", "bomb.fa.gz", "--all-splits"},
       bomb("bomb.fa.gz", ">a\nACGTACGTAA\n>b\n", "ACGT"),
       64L << 20,
       "flatrank score: bomb.fa.gz: taxon 'b' has more than 10 sites, but taxon 'a' has 10\n"},
      {"FastaFirstRowWithoutEnd",
       {"score", "bomb.fa.gz", "--all-splits"},
       bomb("bomb.fa.gz", ">a\n", "ACGT"),
       64L << 20,
       "flatrank score: bomb.fa.gz: out of memory for the sites of taxon 'a'\n"},
      {"ScoreBootstrapBeyondMemory",
       {"score", "aln.fa", "--all-splits", "--bootstrap", "1073741824"},
       these({}),
       4L << 30,
       "flatrank score: --bootstrap: --bootstrap 1073741824 needs at least 16.0 GiB for the "
       "replicate scores of one split, more than the "},
      {"TreeBootstrapBeyondMemory",
       {"tree", "aln.fa", "--bootstrap", "2147483647"},
       these({}),
       4L << 30,
       "flatrank tree: --bootstrap: --bootstrap 2147483647 needs at least 176.0 GiB for the "
       "replicate trees, more than the "},
      {"ThreadsBeyondTheCap",
       {"windows", "aln.fa", "--splits", "sp", "--size", "1", "--threads", "1000000"},
       these({{"sp", "a b\n"}}),
       64L << 20,
       "flatrank windows: --threads: --threads takes at most "},
  };
}

class FrontEndMemory : public testing::TestWithParam<MemoryCase> {};

// The sanitizers reserve far more address space than any limit that shows
// the fault: these cases run in the optimised build only.
TEST_P(FrontEndMemory, FailsWithItsMessageAndLeavesNothing) {
  if (!kLimitAddressSpace) GTEST_SKIP() << "address-space limits need the optimised build";
  const MemoryCase &c = GetParam();
  RunOptions options;
  options.address_space_limit = c.limit;
  std::vector<ScratchFile> files = {{"aln.fa", kAln}};
  const Files own = c.files();
  files.insert(files.end(), own.begin(), own.end());
  const auto r = flatrank_test::run_program(c.args, files, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.files.size(), files.size()) << "something was left behind";
}

INSTANTIATE_TEST_SUITE_P(Inputs, FrontEndMemory, testing::ValuesIn(memory_cases()),
                         [](const testing::TestParamInfo<MemoryCase> &info) {
                           return std::string(info.param.label);
                         });

}  // namespace
