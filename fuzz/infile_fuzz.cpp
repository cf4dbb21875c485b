// The program on a mutated infile, with a splitsfile that fits any
// alignment of two taxa or more.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "program_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  run_program_in_process({}, std::string((const char *)data, size), "1\n2 1 2\n");
  return 0;
}
