/* The built program run once on an infile and a splitsfile. */
#ifndef RUN_FLATRANK_H
#define RUN_FLATRANK_H

#include <string>
#include <vector>

#include "program_run.h"

struct RunResult {
  std::string out;    /* standard output */
  int status;         /* exit status */
  bool has_scores;    /* whether scoresfile exists afterwards */
  std::string scores; /* its content */
};

inline RunResult run_flatrank(const std::string &infile, const std::string &splitsfile,
                              const std::vector<std::string> &args) {
  const flatrank_test::RunResult r =
      flatrank_test::run_program(args, {{"infile", infile}, {"splitsfile", splitsfile}});
  const auto scores = r.files.find("scoresfile");
  const bool has = scores != r.files.end();
  return {r.out, r.status, has, has ? scores->second : ""};
}

#endif
