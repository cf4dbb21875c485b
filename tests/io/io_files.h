// Fixture paths and small files written for one test.
#ifndef IO_FILES_H
#define IO_FILES_H

#include <gtest/gtest.h>
#include <zlib.h>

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

// text as one gzip member.
inline std::string gzip_bytes(const std::string &text) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = (Bytef *)text.data();
  z.avail_in = (uInt)text.size();
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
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
