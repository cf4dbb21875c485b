/* The built program run once in a fresh scratch directory. */
#ifndef RUN_FLATRANK_H
#define RUN_FLATRANK_H

#include <string>
#include <vector>

struct RunResult {
  std::string out, err; /* standard output and standard error */
  int status;           /* exit status */
  bool has_scores;      /* whether scoresfile exists afterwards */
  std::string scores;   /* its content */
};

/* Runs flatrank with the arguments on this infile and splitsfile. */
RunResult run_flatrank(const std::string &infile, const std::string &splitsfile,
                       const std::vector<std::string> &args);

#endif
