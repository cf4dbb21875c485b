/*
 * Runs the built program in a fresh temporary directory and collects what it leaves there. The
 * parent writes the inputs, forks and waits; the child sends its output to files, which are read
 * back once it has ended and then deleted.
 */
#include "run_flatrank.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

static void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

static bool read_file(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

RunResult run_flatrank(const std::string &infile, const std::string &splitsfile,
                       const std::vector<std::string> &args) {
  char dir[] = "/tmp/flatrank-run-XXXXXX";
  RunResult r = {"", "", -1, false, ""};
  if (!mkdtemp(dir)) return r;
  const std::string d = dir;
  write_file(d + "/infile", infile);
  write_file(d + "/splitsfile", splitsfile);
  const pid_t pid = fork();
  if (pid == 0) {
    // The directory change comes first, so that the relative names land in the temporary
    // directory. A failed setup or exec shows as status 127.
    if (chdir(dir) != 0 || !freopen("stdout", "w", stdout) || !freopen("stderr", "w", stderr)) _exit(127);
    std::vector<char *> argv = {(char *)FLATRANK_BIN};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(FLATRANK_BIN, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  read_file(d + "/stdout", &r.out);
  read_file(d + "/stderr", &r.err);
  r.has_scores = read_file(d + "/scoresfile", &r.scores);
  for (const char *f : {"infile", "splitsfile", "scoresfile", "stdout", "stderr"}) unlink((d + "/" + f).c_str());
  // rmdir needs an empty directory, hence the unlinks before it.
  rmdir(dir);
  return r;
}
