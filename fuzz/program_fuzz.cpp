// The whole program on a mutated command line, infile and splitsfile.  The
// input holds the three separated by a line "==": the command line's words
// are separated by white space.
#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_harness.h"

static std::string next_part(const std::string &data, size_t *at) {
  static const std::string separator = "\n==\n";
  const size_t end = data.find(separator, *at);
  const size_t stop = end == std::string::npos ? data.size() : end;
  std::string part = data.substr(*at, stop - *at);
  *at = end == std::string::npos ? data.size() : end + separator.size();
  return part;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input((const char *)data, size);
  size_t at = 0;
  std::istringstream line(next_part(input, &at));
  std::vector<std::string> args;
  for (std::string word; line >> word;) args.push_back(word);
  const std::string infile = next_part(input, &at);
  const std::string splitsfile = next_part(input, &at);
  run_program_in_process(args, infile, splitsfile);
  return 0;
}
