// Fixture paths and small files written for one test.
#ifndef IO_FILES_H
#define IO_FILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gzip_bytes.h"

namespace io_test {

inline std::string data(const std::string &name) { return std::string(IO_DATA) + "/" + name; }

// A file of the given content in the test's scratch directory, named for
// the test and its process too: the tests run as parallel processes
// sharing that directory, and so may two runs of the suite.
inline std::string scratch_file(const std::string &name, const std::string &content) {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = ::testing::TempDir() + "io_" + std::to_string((long)getpid()) + "_";
  for (const char c : std::string(test->test_suite_name()) + "." + test->name() + "." + name)
    path += c == '/' ? '_' : c;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The ways a compressed file arrives damaged: cut after its first half,
// without its check value and length, with a wrong check value.
inline std::string cut_in_half(const std::string &gz) { return gz.substr(0, gz.size() / 2); }
inline std::string without_trailer(const std::string &gz) { return gz.substr(0, gz.size() - 8); }
inline std::string wrong_check(std::string gz) {
  gz[gz.size() - 6] ^= 1;
  return gz;
}

}  // namespace io_test

#endif
