// Runs the built flatrank program in a fresh scratch directory holding the
// given files, and reports what it printed, its exit status and the files
// that the directory holds afterwards.
#ifndef PROGRAM_RUN_H
#define PROGRAM_RUN_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace flatrank_test {

struct ScratchFile {
  std::string name;
  std::string content;
  bool directory = false;  // make a directory of that name instead
  bool symlink = false;    // make a symbolic link to content instead
};

struct RunOptions {
  std::string argv0 = "flatrank";  // what the program sees as its name
  long address_space_limit = 0;    // bytes; 0 leaves the limit alone
  std::string stdin_content;       // what standard input holds (else /dev/null)
  bool stdin_pipe = false;         // standard input is a pipe that a writer fills
};

struct RunResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  // Entries of the scratch directory afterwards: regular files with their
  // content; directories as "name/" with empty content; symbolic links as
  // "name@" with their target.
  std::map<std::string, std::string> files;
};

inline std::string read_whole_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_whole_file(const std::filesystem::path &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

namespace detail {

inline std::filesystem::path make_scratch_dir() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/flatrank-run-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Standard input for the program: the content from a file, or through a
// pipe from a writer process of its own (which ends when the content is
// written or the reader has gone).
inline int child_stdin(const std::filesystem::path &capture, const RunOptions &options) {
  const std::string file = (capture / "stdin").string();
  if (!options.stdin_pipe)
    return open(options.stdin_content.empty() ? "/dev/null" : file.c_str(), O_RDONLY);
  int ends[2];
  if (pipe(ends) != 0) return -1;
  if (fork() == 0) {
    close(ends[0]);
    const std::string text = read_whole_file(file);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = write(ends[1], text.data() + done, text.size() - done);
      if (put <= 0) break;
      done += (size_t)put;
    }
    _exit(0);
  }
  close(ends[1]);
  return ends[0];
}

[[noreturn]] inline void exec_child(const std::filesystem::path &work,
                                    const std::filesystem::path &capture,
                                    const std::vector<std::string> &args,
                                    const RunOptions &options) {
  const int in = child_stdin(capture, options);
  const int out = open((capture / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((capture / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
      chdir(work.c_str()) != 0)
    _exit(126);
  if (options.address_space_limit > 0) {
    const rlimit limit = {(rlim_t)options.address_space_limit, (rlim_t)options.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(options.argv0.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(FLATRANK_BIN, argv.data());
  _exit(127);
}

inline std::map<std::string, std::string> list_files(const std::filesystem::path &dir) {
  std::map<std::string, std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink())
      files[name + "@"] = std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      files[name + "/"] = "";
    else
      files[name] = read_whole_file(entry.path());
  }
  return files;
}

}  // namespace detail

// Status 126 or 127 means the program could not be started at all.
inline RunResult run_program(const std::vector<std::string> &args,
                             const std::vector<ScratchFile> &files,
                             const RunOptions &options = RunOptions()) {
  namespace fs = std::filesystem;
  RunResult result;
  const fs::path scratch = detail::make_scratch_dir();
  if (scratch.empty()) return result;
  const fs::path work = scratch / "work";
  const fs::path capture = scratch / "capture";
  fs::create_directory(work);
  fs::create_directory(capture);
  write_whole_file(capture / "stdin", options.stdin_content);
  for (const ScratchFile &f : files) {
    if (f.directory)
      fs::create_directory(work / f.name);
    else if (f.symlink)
      fs::create_symlink(f.content, work / f.name);
    else
      write_whole_file(work / f.name, f.content);
  }
  const pid_t pid = fork();
  if (pid == 0) detail::exec_child(work, capture, args, options);
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid)
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = read_whole_file(capture / "stdout");
  result.err = read_whole_file(capture / "stderr");
  result.files = detail::list_files(work);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}

}  // namespace flatrank_test

#endif
