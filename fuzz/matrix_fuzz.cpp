// One matrix reader (or the dense array reader) on a mutated file: the
// format is fixed at build time by FUZZ_FORMAT, a matrix format code, or
// -1 for dense arrays (text or binary by the first byte).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "scratch.h"
#include "svdlib.h"

static std::string scratch_file(void) {
  static const std::string name = scratch_path("flatrank-fuzz-matrix");
  return name;
}

static void write_file(const std::string &name, const uint8_t *data, size_t size) {
  FILE *f = fopen(name.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
}

static void load(const std::string &name, const uint8_t *data, size_t size) {
  if (FUZZ_FORMAT < 0) {
    if (size == 0) return;
    write_file(name, data + 1, size - 1);
    int n = 0;
    free(svdLoadDenseArray(name.c_str(), &n, data[0] & 1));
  } else if (FUZZ_FORMAT >= SVD_FORMAT_DENSE_TEXT) {
    write_file(name, data, size);
    svdFreeDMat(svdLoadDenseMatrix(name.c_str(), FUZZ_FORMAT));
  } else {
    write_file(name, data, size);
    svdFreeSMat(svdLoadSparseMatrix(name.c_str(), FUZZ_FORMAT));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  load(scratch_file(), data, size);
  return 0;
}
