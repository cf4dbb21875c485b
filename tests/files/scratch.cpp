/*
 * Gives file tests their surroundings: a private directory, whole-file reads and writes,
 * redirected descriptors, and matrices built and compared exactly. captureOutput and FakeCompress
 * each keep their files in a ScratchDir, whose destructor clears them away. The redirections and
 * the PATH change act on the whole process and are undone afterwards, so uses have to nest rather
 * than overlap.
 */
#include "scratch.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

ScratchDir::ScratchDir() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/flatrank-files-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  dir_ = buffer.data();
}

static int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

ScratchDir::~ScratchDir() {
  // FTW_DEPTH visits the contents before their directory, since remove fails on a directory that
  // still holds something. FTW_PHYS removes a symbolic link itself instead of following it. dir_
  // is empty when mkdtemp failed.
  if (!dir_.empty()) nftw(dir_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  DIR *d = opendir(dir_.c_str());
  if (!d) return names;
  while (const struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir promises no order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string captureOutput(int fd, const std::function<void()> &body) {
  ScratchDir scratch;
  const std::string file = scratch.path("captured");
  // Text buffered before the call must leave by the old descriptor, or it would land in the
  // capture.
  fflush(stdout);
  fflush(stderr);
  const int saved = dup(fd);
  const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(target, fd);
  close(target);
  body();
  // What body left in the stdio buffers has to reach the file before fd is pointed back.
  fflush(stdout);
  fflush(stderr);
  dup2(saved, fd);
  close(saved);
  return readBytes(file);
}

void withStdin(const std::string &path, const std::function<void()> &body) {
  const int saved = dup(0);
  const int source = open(path.c_str(), O_RDONLY);
  dup2(source, 0);
  close(source);
  // An end-of-file mark from earlier reading would make reads in body fail at once.
  clearerr(stdin);
  body();
  // Drops what is left in the buffer, so that it cannot be taken for input
  // of the next redirection.
  fflush(stdin);
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
}

std::string shellOutput(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

FakeCompress::FakeCompress() {
  const std::string script = bin_.path("compress");
  // The mark goes into the script's own directory, bin_, where ran() looks for it. gzip then
  // replaces the shell and packs standard input to standard output.
  writeBytes(script, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexec gzip -c\n");
  chmod(script.c_str(), 0755);
  const char *path = getenv("PATH");
  oldPath_ = path ? path : "";
  // bin_ comes first so that this script wins the lookup; the old entries stay because the script
  // itself needs touch, dirname and gzip.
  setenv("PATH", (bin_.dir() + ":" + oldPath_).c_str(), 1);
}

FakeCompress::~FakeCompress() { setenv("PATH", oldPath_.c_str(), 1); }

static std::string bigEndian(unsigned int word) {
  std::string bytes(4, '\0');
  // Fills from the last byte backwards: 258 gives 0, 0, 1, 2.
  for (int i = 3; i >= 0; i--, word >>= 8) bytes[i] = (char)(word & 0xFF);
  return bytes;
}

std::string binInts(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += bigEndian((unsigned int)v);
  return bytes;
}

std::string binFloats(std::initializer_list<float> values) {
  std::string bytes;
  for (const float v : values) {
    unsigned int word;
    // Copies the bit pattern, not the number: 1.5f becomes the word 0x3FC00000.
    memcpy(&word, &v, 4);
    bytes += bigEndian(word);
  }
  return bytes;
}

std::string caseName(size_t index, const std::string &what) {
  std::string name = std::to_string(index) + "_";
  // gtest allows only letters, digits and underscores in a name. The index keeps names apart when
  // two descriptions turn out alike.
  for (const char c : what) name += isalnum((unsigned char)c) ? c : '_';
  return name;
}

std::string errorLine(const std::string &message) { return "\aERROR: " + message + "\n"; }

SMat makeSMat(long rows, long cols, std::vector<long> pointr, std::vector<long> rowind,
              std::vector<double> value) {
  SMat S = svdNewSMat((int)rows, (int)cols, (int)value.size());
  // pointr needs cols + 1 entries; column j owns entries pointr[j] up to, not including, pointr[j
  // + 1].
  std::copy(pointr.begin(), pointr.end(), S->pointr);
  std::copy(rowind.begin(), rowind.end(), S->rowind);
  std::copy(value.begin(), value.end(), S->value);
  return S;
}

DMat makeDMat(long rows, long cols, std::vector<double> values) {
  DMat D = svdNewDMat((int)rows, (int)cols);
  // One row-major run written from value[0] on, which relies on the rows lying one after another.
  std::copy(values.begin(), values.end(), D->value[0]);
  return D;
}

void expectSameSMat(SMat expected, SMat actual) {
  // The ASSERTs leave this helper on a null or differently shaped matrix, so the loops below never
  // index past the smaller one; the calling test goes on.
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(expected->rows, actual->rows);
  ASSERT_EQ(expected->cols, actual->cols);
  ASSERT_EQ(expected->vals, actual->vals);
  for (long j = 0; j <= expected->cols; j++) EXPECT_EQ(expected->pointr[j], actual->pointr[j]) << j;
  for (long k = 0; k < expected->vals; k++) {
    EXPECT_EQ(expected->rowind[k], actual->rowind[k]) << k;
    EXPECT_EQ(expected->value[k], actual->value[k]) << k;
  }
}

void expectSameDMat(DMat expected, DMat actual) {
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(expected->rows, actual->rows);
  ASSERT_EQ(expected->cols, actual->cols);
  for (long i = 0; i < expected->rows; i++)
    for (long j = 0; j < expected->cols; j++)
      EXPECT_EQ(expected->value[i][j], actual->value[i][j]) << i << "," << j;
}

SMat exampleSMat() { return makeSMat(3, 2, {0, 2, 3}, {0, 2, 1}, {1.5, -2, 4}); }

DMat exampleDMat() { return makeDMat(2, 3, {1, 0, 2.5, 0, -1, 3}); }
