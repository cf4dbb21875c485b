/* The --threads option: a positive count or auto. */
#include "threads_option.h"

#include <stdlib.h>

#include "parallel.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace threads_local {

/* The count in text (LONG_MAX for one beyond it), or 0 when text is not a
 * whole positive number. */
static long thread_count(const std::string &text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  char *end = nullptr;
  const long n = strtol(text.c_str(), &end, 10);
  if (*end || n < 1) return 0;
  return n;
}

/* The most workers asked for: a thread each needs its own stack and
 * scratch, and far more of them than cores only adds to the cost.  More
 * cores than this may all be asked for. */
enum { THREADS_MAX = 256 };

static int threads_cap(void) {
  const int cores = available_cores();
  return cores > THREADS_MAX ? cores : THREADS_MAX;
}

static std::string check_threads(const std::string &s) {
  if (s == "auto") return "";
  const long n = thread_count(s);
  if (n < 1) return "--threads takes a positive whole number or auto, not '" + s + "'";
  if (n > threads_cap())
    return "--threads takes at most " + std::to_string(threads_cap()) + " (this machine has " +
           std::to_string(available_cores()) + " cores), not " + s;
  return "";
}

}  // namespace threads_local

void add_threads_option(CLI::App *sub, std::string *text) {
  *text = "auto";
  sub->add_option("--threads", *text,
                  "worker threads (at most " + std::to_string(threads_local::THREADS_MAX) +
                      " or the cores), or auto for every core this process may use; never "
                      "more than the work items; the outputs are the same for any number")
      ->check(CLI::Validator(threads_local::check_threads, ""))
      ->capture_default_str();
}

int threads_wanted(const std::string &text) {
  return text == "auto" ? available_cores() : (int)threads_local::thread_count(text);
}
