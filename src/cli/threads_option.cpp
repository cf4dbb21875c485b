/* The --threads option: a positive count or auto. */
#include "threads_option.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "parallel.h"

/* The count in text, or 0 when text is not a whole positive number that
 * fits an int. */
static int thread_count(const std::string &text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  char *end = nullptr;
  errno = 0;
  const long n = strtol(text.c_str(), &end, 10);
  if (errno || *end || n < 1 || n > INT_MAX) return 0;
  return (int)n;
}

void add_threads_option(CLI::App *sub, std::string *text) {
  *text = "auto";
  sub->add_option("--threads", *text,
                  "worker threads, or auto for every core this process may use; the outputs "
                  "are the same for any number")
      ->check([](const std::string &s) -> std::string {
        if (s == "auto" || thread_count(s) > 0) return "";
        return "--threads takes a positive whole number or auto, not '" + s + "'";
      })
      ->capture_default_str();
}

int threads_wanted(const std::string &text) {
  return text == "auto" ? available_cores() : thread_count(text);
}
