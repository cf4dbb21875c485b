/* Messages of the readers and the whole-file input that they share. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "io_internal.h"

int io_fail(struct io_error *err, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(err->text, sizeof err->text, format, args);
  va_end(args);
  return 0;
}

int read_whole_file(const char *path, std::string *text, struct io_error *err) {
  errno = 0;
  gzFile in = gzopen(path, "rb");
  if (!in) return io_fail(err, "%s: cannot be opened (%s)", path, strerror(errno ? errno : ENOMEM));
  enum { CHUNK = 1 << 16 };
  char buffer[CHUNK];
  int got;
  text->clear();
  while ((got = gzread(in, buffer, CHUNK)) > 0) text->append(buffer, (size_t)got);
  int code = Z_OK;
  const char *why = got < 0 ? gzerror(in, &code) : NULL;
  const int failed = got < 0 ? 1 : 0;
  std::string reason = why ? why : "";
  gzclose(in);
  if (failed) return io_fail(err, "%s: cannot be read (%s)", path, reason.c_str());
  return 1;
}
