/* The drawing scripts that plot and report run: found beside the program,
 * run under a Python 3 that has matplotlib. */
#include "drawing_script.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run.h"

extern char **environ;

/* Debian's matplotlib belongs to this interpreter; a python3 found first
 * on PATH (a user's own build, a virtual environment) may lack it. */
static const char SYSTEM_PYTHON[] = "/usr/bin/python3";
static const char INSTALL_HINT[] = "install it with: apt-get install python3-matplotlib";

static int is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

/* The real path of the running program's directory; empty when unknown. */
static std::string program_directory(void) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return directory_of(buf);
}

static std::string real_path(const char *path) {
  char buf[PATH_MAX];
  return realpath(path, buf) ? std::string(buf) : std::string();
}

/* The program of a build tree draws with the scripts of its source tree;
 * an installed one with those installed in its data directory. */
static std::string drawing_script(const char *name) {
  const std::string here = program_directory();
  if (here.empty())
    run_fail("cannot tell where the program lies, so not where its drawing script is");
  const std::string build = real_path(FLATRANK_BUILD_DIR);
  if (!build.empty() && build == here) return FLATRANK_SOURCE_SCRIPT_DIR "/" + std::string(name);
  return here + "/" FLATRANK_BIN_TO_DATA "/flatrank/" + name;
}

/* The first executable python3 in the directories of PATH; empty if none. */
static std::string python_on_path(void) {
  const char *const path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string dir = to > from ? dirs.substr(from, to - from) : std::string(".");
    const std::string candidate = dir + "/python3";
    if (is_file(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return std::string();
}

/* Runs argv (argv[0] the program's path) and returns its exit status, or
 * -1 when it could not be started or ended by a signal (*signal_number). */
static int run_program(const std::vector<std::string> &args, int quiet, int *signal_number) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  *signal_number = 0;
  if (err != 0) {
    errno = err;
    return -1;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFSIGNALED(status)) *signal_number = WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Whether python finds matplotlib, asked without importing it (fast). */
static int has_matplotlib(const std::string &python) {
  int sig;
  const std::vector<std::string> probe = {
      python, "-c",
      "import importlib.util, sys; sys.exit(importlib.util.find_spec('matplotlib') is None)"};
  return run_program(probe, 1, &sig) == 0;
}

/* python3 on PATH when it has matplotlib, otherwise the system's. */
static std::string drawing_python(void) {
  std::string tried;
  const std::string first = python_on_path();
  if (!first.empty()) {
    if (has_matplotlib(first)) return first;
    tried = first;
  }
  if (is_file(SYSTEM_PYTHON) &&
      (first.empty() || real_path(SYSTEM_PYTHON) != real_path(first.c_str()))) {
    if (has_matplotlib(SYSTEM_PYTHON)) return SYSTEM_PYTHON;
    tried += (tried.empty() ? "" : " and ") + std::string(SYSTEM_PYTHON);
  }
  if (tried.empty())
    run_fail("drawing needs Python 3 with matplotlib, and no python3 is on PATH or at %s; %s",
             SYSTEM_PYTHON, INSTALL_HINT);
  run_fail("drawing needs matplotlib for Python 3, which %s cannot import; %s", tried.c_str(),
           INSTALL_HINT);
}

int run_drawing_script(const char *name, const std::vector<std::string> &options,
                       const std::vector<std::string> &operands) {
  const std::string script = drawing_script(name);
  if (!is_file(script))
    run_fail("the drawing script is missing: %s (install the program with its share directory)",
             script.c_str());
  /* Values joined to their options and the operands after "--", so that
   * none that begins with '-' is taken for an option of the script. */
  std::vector<std::string> args = {drawing_python(), script};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--");
  args.insert(args.end(), operands.begin(), operands.end());
  fflush(NULL);
  int sig;
  const int status = run_program(args, 0, &sig);
  if (sig) run_fail("the drawing script ended on signal %d (%s)", sig, strsignal(sig));
  if (status < 0) run_fail("cannot run %s: %s", args[0].c_str(), strerror(errno));
  return status == 0 ? 0 : 1;
}
