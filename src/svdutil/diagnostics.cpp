/* Error reports and labelled allocation of the matrix library.  Everything
 * goes to standard error, so the analysis's own output stays clean. */
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "svdutil.h"

void svd_beep(void) {
  fputc('\a', stderr);
  fflush(stderr);
}

/* The bell, "ERROR: " and the message; the caller ends the line. */
static void report(const char *fmt, va_list args) {
  svd_beep();
  fputs("ERROR: ", stderr);
  vfprintf(stderr, fmt, args);
}

void svd_error(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report(fmt, args);
  va_end(args);
  fputc('\n', stderr);
}

static SVD_THREAD_LOCAL svd_fatal_handler fatal_handler = nullptr;

svd_fatal_handler svd_set_fatal_handler(svd_fatal_handler handler) {
  const svd_fatal_handler before = fatal_handler;
  fatal_handler = handler;
  return before;
}

void svd_fatalError(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report(fmt, args);
  va_end(args);
  fputs("\a\n", stderr);
  if (fatal_handler) {
    char message[512];
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    fatal_handler(message);
  }
  exit(1);
}

void svd_debug(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
}

/* Block of `size` 8-byte elements.  A request for none still gets a
 * pointer that can be freed, so no caller takes it for a failure; a
 * negative or unrepresentable size fails like an allocation would. */
static void *eight_byte_array(long size, char empty, const char *name) {
  void *a = nullptr;
  if (size < 0) {
    errno = EINVAL;
  } else if ((unsigned long)size > SIZE_MAX / 8) {
    errno = ENOMEM;
  } else {
    const size_t count = size > 0 ? (size_t)size : 1;
    a = empty ? calloc(count, 8) : malloc(count * 8);
  }
  if (!a) perror(name);
  return a;
}

double *svd_doubleArray(long size, char empty, const char *name) {
  return (double *)eight_byte_array(size, empty, name);
}

long *svd_longArray(long size, char empty, const char *name) {
  return (long *)eight_byte_array(size, empty, name);
}
