// Where the fuzz targets write their scratch files: under TMPDIR when it is
// set (scripts/fuzz.sh points it at memory, as a file a run costs a disk
// write), else /tmp; one name per process, as libFuzzer's -jobs run several.
#ifndef FUZZ_SCRATCH_H
#define FUZZ_SCRATCH_H

#include <stdlib.h>
#include <unistd.h>

#include <string>

inline std::string scratch_path(const char *stem) {
  const char *dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-" + std::to_string(getpid());
}

#endif
