// The in-process run of the classic program for the fuzz targets.
#include "program_harness.h"

#include <errno.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "flatBinary.h"
#include "flatrank.h"
#include "scratch.h"

extern "C" [[noreturn]] void __real_exit(int status);

static jmp_buf back_from_exit;
static bool in_run = false;

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (in_run) {
    in_run = false;
    longjmp(back_from_exit, status + 1);
  }
  __real_exit(status);
}

static void write_file(const char *name, const std::string &content) {
  FILE *f = fopen(name, "wb");
  if (!f) abort();
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

static void enter_scratch_dir(void) {
  static bool entered = false;
  if (entered) return;
  const std::string dir = scratch_path("flatrank-fuzz");
  if ((mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || chdir(dir.c_str()) != 0) abort();
  entered = true;
}

static void close_if_open(FILE **f) {
  if (*f) fclose(*f);
  *f = NULL;
}

// A failed run releases nothing before it exits: what the driver still
// holds is released here, so that memory does not pile up across runs.
static void release_run(void) {
  close_if_open(&infile);
  close_if_open(&splitsfile);
  close_if_open(&scoresfile);
  free_Memory();
}

int run_program_in_process(const std::vector<std::string> &args, const std::string &infile_text,
                           const std::string &splitsfile_text) {
  enter_scratch_dir();
  write_file("infile", infile_text);
  write_file("splitsfile", splitsfile_text);
  unlink("scoresfile");
  std::vector<std::string> words = args;
  words.insert(words.begin(), "flatrank");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  // The driver's settings start from zero in a fresh process.
  SW = rank = blocksize = slidesize = min_sites = 0;
  nseq = nsite = 0;
  int status = setjmp(back_from_exit);
  if (status == 0) {
    in_run = true;
    flatrank_main((int)words.size(), argv.data());
  }
  in_run = false;
  fflush(stdout);
  release_run();
  return status - 1;
}
