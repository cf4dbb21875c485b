// Helpers of the matrix file tests: scratch directories, captured standard
// streams, child processes, a stand-in "compress" and matrix builders.
#ifndef FILES_SCRATCH_H
#define FILES_SCRATCH_H

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "svdlib.h"

// A directory made with mkdtemp, removed with all it holds.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  const std::string &dir() const { return dir_; }
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string dir_;
};

std::string readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);

// What body writes on the descriptor fd (1 or 2) while it runs.
std::string captureOutput(int fd, const std::function<void()> &body);
// Runs body with standard input read from the file at path.
void withStdin(const std::string &path, const std::function<void()> &body);
// Output of a shell command line.
std::string shellOutput(const std::string &command);

// A stand-in for "compress" first on PATH while the object lives: it gzips
// and leaves a mark that it ran.
class FakeCompress {
 public:
  FakeCompress();
  ~FakeCompress();
  bool ran() const { return exists(bin_.path("ran")); }

 private:
  ScratchDir bin_;
  std::string oldPath_;
};

// 4-byte big-endian words of the binary formats.
std::string binInts(std::initializer_list<int> values);
std::string binFloats(std::initializer_list<float> values);

// A test name made of the case's position and its description.
std::string caseName(size_t index, const std::string &what);

// What svd_error writes for a message.
std::string errorLine(const std::string &message);

SMat makeSMat(long rows, long cols, std::vector<long> pointr, std::vector<long> rowind,
              std::vector<double> value);
DMat makeDMat(long rows, long cols, std::vector<double> values);
void expectSameSMat(SMat expected, SMat actual);
void expectSameDMat(DMat expected, DMat actual);

// The 3 x 2 matrix with 1.5 and -2 in rows 0 and 2 of column 0 and 4 in row
// 1 of column 1.
SMat exampleSMat();
// The 2 x 3 matrix with rows 1 0 2.5 and 0 -1 3.
DMat exampleDMat();

#endif
