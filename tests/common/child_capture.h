// Runs a piece of code in a child process and collects what it writes on
// standard output and standard error, with its exit status: the exact bytes
// of messages, and fatal errors that end the process.
#ifndef CHILD_CAPTURE_H
#define CHILD_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct Captured {
  int status;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_all(FILE *f) {
  std::string s;
  char buf[4096];
  size_t got;
  rewind(f);
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
  fclose(f);
  return s;
}

// The child ends with exit(0) after f returns, so that the leak checker of
// a sanitizer build looks at it too (a leak changes the status).
template <class F>
Captured run_captured(F f) {
  fflush(stdout);
  fflush(stderr);
  FILE *out = tmpfile();
  FILE *err = tmpfile();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    f();
    fflush(stdout);
    fflush(stderr);
    exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Captured c;
  c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  c.out = read_all(out);
  c.err = read_all(err);
  return c;
}

#endif
