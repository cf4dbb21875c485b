// Fixture paths and small files written for one test.
#ifndef IO_FILES_H
#define IO_FILES_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace io_test {

inline std::string data(const std::string &name) { return std::string(IO_DATA) + "/" + name; }

// A file of the given content in the test's scratch directory.
inline std::string scratch_file(const std::string &name, const std::string &content) {
  const std::string path = ::testing::TempDir() + "io_" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace io_test

#endif
