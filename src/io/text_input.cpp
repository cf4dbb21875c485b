/* Messages of the readers and the input that they share: files plain or
 * gzip, standard input and pipes, each checked to its end. */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "io_internal.h"

int io_fail(struct io_error *err, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(err->text, sizeof err->text, format, args);
  va_end(args);
  return 0;
}

const char *input_name(const char *path) { return strcmp(path, "-") == 0 ? "standard input" : path; }

int input_read_once(const char *path) {
  struct stat st;
  if (strcmp(path, "-") == 0) return 1;
  return stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

gzFile open_input(const char *path, struct io_error *err) {
  errno = 0;
  gzFile in = NULL;
  if (strcmp(path, "-") == 0) {
    /* zlib closes what it was given: a copy, so that standard input stays. */
    const int fd = dup(STDIN_FILENO);
    in = fd >= 0 ? gzdopen(fd, "rb") : NULL;
    if (!in && fd >= 0) close(fd);
  } else {
    in = gzopen(path, "rb");
  }
  if (!in)
    io_fail(err, "%s: cannot be opened (%s)", input_name(path), strerror(errno ? errno : ENOMEM));
  return in;
}

int input_end_ok(gzFile in, int got, const char *name, struct io_error *err) {
  int code = Z_OK;
  const char *const why = gzerror(in, &code);
  /* A stream cut short reads to its cut and then reports Z_BUF_ERROR; a
   * bad check value or corrupt data report Z_DATA_ERROR. */
  if (code == Z_BUF_ERROR || code == Z_DATA_ERROR)
    return io_fail(err, "%s: the compressed file is truncated or damaged", name);
  if (got < 0 || code != Z_OK)
    return io_fail(err, "%s: cannot be read (%s)", name,
                   code == Z_ERRNO ? strerror(errno) : (why ? why : "unknown error"));
  return 1;
}

/* No text input holds a NUL: one in the got bytes just appended to text
 * ends the read there, whatever else the input would still give. */
static int free_of_nul(const std::string &text, size_t got, const char *name,
                       struct io_error *err) {
  const size_t from = text.size() - got;
  const void *const nul = memchr(text.data() + from, '\0', got);
  if (!nul) return 1;
  const size_t at = (size_t)((const char *)nul - text.data());
  const long line = 1 + (long)std::count(text.begin(), text.begin() + (long)at, '\n');
  return io_fail(err, "%s: line %ld: byte %zu is NUL (0x00), which no text input holds", name,
                 line, at + 1);
}

/* Whether start has had its say: once the text holds START_SEEN bytes past
 * its leading white space, or at its end. */
static const size_t START_SEEN = 16;

static int start_seen(const std::string &text) {
  size_t from = 0;
  while (from < text.size() && isspace((unsigned char)text[from])) from++;
  return text.size() - from >= START_SEEN;
}

/* Appends what in holds to text, up to limit bytes, start (unless null)
 * judging its first bytes. */
static int append_input(gzFile in, size_t limit, const char *name, text_start start,
                        std::string *text, struct io_error *err) {
  enum { CHUNK = 1 << 16 };
  char buffer[CHUNK];
  int got;
  while ((got = gzread(in, buffer, CHUNK)) > 0) {
    if (text->size() + (size_t)got > limit)
      return io_fail(err, "%s: holds more than %zu MiB of text, more than such a file needs", name,
                     limit >> 20);
    const bool judged = !start || start_seen(*text);
    try {
      text->append(buffer, (size_t)got);
    } catch (const std::bad_alloc &) {
      return io_fail(err, "%s: out of memory after reading %zu MiB of it", name, text->size() >> 20);
    }
    if (!judged && start_seen(*text) && !start(name, *text, err)) return 0;
    if (!free_of_nul(*text, (size_t)got, name, err)) return 0;
  }
  if (!input_end_ok(in, got, name, err)) return 0;
  return !start || start_seen(*text) || start(name, *text, err);
}

int read_whole_file(const char *path, size_t limit, std::string *text, struct io_error *err) {
  return read_whole_file_judged(path, limit, NULL, text, err);
}

int read_whole_file_judged(const char *path, size_t limit, text_start start, std::string *text,
                           struct io_error *err) {
  text->clear();
  gzFile in = open_input(path, err);
  if (!in) return 0;
  gzbuffer(in, 1 << 17);
  const int ok = append_input(in, limit, input_name(path), start, text, err);
  gzclose(in);
  if (!ok) std::string().swap(*text);
  return ok;
}

std::vector<numbered_line> lines_of(const std::string &text) {
  std::vector<numbered_line> out;
  size_t at = 0;
  for (long number = 1; at <= text.size(); number++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") != std::string::npos) out.push_back({line, number});
    at = end + 1;
  }
  return out;
}

int room_for_one(void **array, size_t count, size_t size) {
  if (count != 0 && (count & (count - 1)) != 0) return 1;
  void *const grown = realloc(*array, (count ? 2 * count : 1) * size);
  if (!grown) return 0;
  *array = grown;
  return 1;
}

const char *control_byte(const std::string &name) {
  for (const char &c : name)
    if ((unsigned char)c < 0x20 || c == 0x7f) return &c;
  return NULL;
}

std::string printable(const std::string &name) {
  std::string out;
  for (const char c : name) {
    if ((unsigned char)c >= 0x20 && c != 0x7f) {
      out += c;
      continue;
    }
    char hex[8];
    snprintf(hex, sizeof hex, "\\x%02X", (unsigned char)c);
    out += hex;
  }
  return out;
}

std::string control_byte_text(const char *what, const std::string &name, const char *c) {
  char hex[8];
  snprintf(hex, sizeof hex, "0x%02X", (unsigned char)*c);
  return std::string(what) + " '" + printable(name) + "' holds the control byte " + hex;
}
