// Text compressed as one gzip member, for the tests of compressed inputs.
#ifndef GZIP_BYTES_H
#define GZIP_BYTES_H

#include <zlib.h>

#include <string>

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

#endif
