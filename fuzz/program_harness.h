// Runs the classic program in-process on a command line and the contents of
// infile and splitsfile, in a scratch directory of its own.  The driver ends
// every run with exit(); the link wraps exit so that a call made during a
// run jumps back here with its status instead of ending the fuzzer.
#ifndef FUZZ_PROGRAM_HARNESS_H
#define FUZZ_PROGRAM_HARNESS_H

#include <string>
#include <vector>

// The exit status of the run.
int run_program_in_process(const std::vector<std::string> &args, const std::string &infile,
                           const std::string &splitsfile);

#endif
