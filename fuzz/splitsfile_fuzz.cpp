// The program on a mutated splitsfile against a fixed alignment of five
// taxa; an input that starts with 'w' is run on sliding windows.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "program_harness.h"

static const char alignment[] =
    "5 24\n"
    "t1 AGCTAGCTTTGACCAGTAGGCATA\n"
    "t2 AGCTAGGTTTGACCAGTA-GCATA\n"
    "t3 AGCAAGCTTAGACGAGTAGGCTTA\n"
    "t4 AGGTAGCTTAGACGAGTNGGCTTA\n"
    "t5 TGCTAGCATTGACCTGTAGGCAAA\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string splits((const char *)data, size);
  std::vector<std::string> args;
  if (!splits.empty() && splits[0] == 'w') {
    args = {"-w10", "-o3", "-m5", "-s"};
    splits.erase(0, 1);
  }
  run_program_in_process(args, alignment, splits);
  return 0;
}
