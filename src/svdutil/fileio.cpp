/* Turning a file name into an open stream: "-" for the standard streams,
 * "|command" for a shell command, compressed names through the compression
 * programs; and the 4-byte big-endian numbers of the binary formats. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "fileio_internal.h"
#include "svdutil.h"

FILE *svd_Pipe[MAX_PIPES];
int svd_numPipes = 0;

/* A text of any length built like printf; null if memory runs out. */
static char *formatText(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int length = vsnprintf(NULL, 0, fmt, args);
  va_end(args);
  char *text = (char *)malloc((size_t)length + 1);
  if (!text) return NULL;
  va_start(args, fmt);
  vsnprintf(text, (size_t)length + 1, fmt, args);
  va_end(args);
  return text;
}

char svd_stringEndsIn(const char *s, const char *t) {
  const size_t ls = strlen(s);
  const size_t lt = strlen(t);
  return ls >= lt && !strcmp(s + ls - lt, t);
}

static char fileExists(const char *name) {
  struct stat info;
  return stat(name, &info) == 0;
}

char *svd_shellQuote(const char *name) {
  size_t quotes = 0;
  for (const char *c = name; *c; c++)
    if (*c == '\'') quotes++;
  char *quoted = (char *)malloc(strlen(name) + 3 * quotes + 3);
  if (!quoted) return NULL;
  char *out = quoted;
  *out++ = '\'';
  for (const char *c = name; *c; c++) {
    if (*c == '\'') {
      memcpy(out, "'\\''", 4);
      out += 4;
    } else {
      *out++ = *c;
    }
  }
  *out++ = '\'';
  *out = '\0';
  return quoted;
}

char svd_registerPipe(FILE *p) {
  if (svd_numPipes >= MAX_PIPES) {
    svd_error("Too many pipes open");
    return 0;
  }
  svd_Pipe[svd_numPipes++] = p;
  return 1;
}

char svd_isPipe(FILE *p) {
  for (int i = 0; i < svd_numPipes; i++) {
    if (svd_Pipe[i] == p) {
      svd_Pipe[i] = svd_Pipe[--svd_numPipes];
      return 1;
    }
  }
  return 0;
}

FILE *svd_openPipe(const char *pipeName, const char *mode) {
  fflush(stdout);
  FILE *pipe = popen(pipeName, mode);
  if (!pipe) return NULL;
  /* An unrecorded pipe would later be closed as a file and its command
   * never waited for: refuse it instead. */
  if (!svd_registerPipe(pipe)) {
    pclose(pipe);
    return NULL;
  }
  return pipe;
}

/* Runs "<command> <redirection> <quoted name><rest>" through svd_openPipe. */
static FILE *openRedirected(const char *command, const char *redirection, const char *fileName,
                            const char *rest, const char *mode) {
  char *quoted = svd_shellQuote(fileName);
  if (!quoted) return NULL;
  char *line = formatText("%s %s %s%s", command, redirection, quoted, rest);
  free(quoted);
  if (!line) return NULL;
  FILE *pipe = svd_openPipe(line, mode);
  free(line);
  return pipe;
}

FILE *svd_readZippedFile(const char *command, const char *fileName) {
  return openRedirected(command, "<", fileName, " 2>/dev/null", "r");
}

static const char *compressorFor(const char *fileName) {
  if (svd_stringEndsIn(fileName, ".bz2") || svd_stringEndsIn(fileName, ".bz")) return "bzip2 -1";
  if (svd_stringEndsIn(fileName, ".Z")) return "compress";
  return "gzip -1";
}

FILE *svd_writeZippedFile(const char *fileName, char append) {
  /* Create or truncate the file here, so that a file that cannot be written
   * gives null as a plain file does, instead of a command whose pipe breaks
   * under the writer; the command then appends to what is left. */
  FILE *target = fopen(fileName, append ? "a" : "w");
  if (!target) return NULL;
  fclose(target);
  return openRedirected(compressorFor(fileName), ">>", fileName, "", "w");
}

/* Reading m when m is missing: the first of m.gz, m.Z, m.bz2, m.bz found. */
static FILE *readCompressedVariant(const char *fileName) {
  static const char *const suffix[] = {".gz", ".Z", ".bz2", ".bz"};
  static const char *const command[] = {"gzip -d", "gzip -d", "bzip2 -d", "bzip2 -d"};
  for (int i = 0; i < 4; i++) {
    char *candidate = formatText("%s%s", fileName, suffix[i]);
    if (!candidate) return NULL;
    const char found = fileExists(candidate);
    FILE *file = found ? svd_readZippedFile(command[i], candidate) : NULL;
    free(candidate);
    if (found) return file;
  }
  return NULL;
}

FILE *svd_readFile(const char *fileName) {
  if (!strcmp(fileName, "-")) return stdin;
  if (fileName[0] == '|') return svd_openPipe(fileName + 1, "r");
  if (svd_stringEndsIn(fileName, ".gz") || svd_stringEndsIn(fileName, ".Z"))
    return fileExists(fileName) ? svd_readZippedFile("gzip -d", fileName) : NULL;
  if (svd_stringEndsIn(fileName, ".bz") || svd_stringEndsIn(fileName, ".bz2"))
    return fileExists(fileName) ? svd_readZippedFile("bzip2 -d", fileName) : NULL;
  if (fileExists(fileName)) return fopen(fileName, "r");
  return readCompressedVariant(fileName);
}

FILE *svd_fatalReadFile(const char *filename) {
  FILE *file = svd_readFile(filename);
  if (!file) svd_fatalError("couldn't read the file %s", filename);
  return file;
}

FILE *svd_writeFile(const char *fileName, char append) {
  if (!strcmp(fileName, "-")) return stdout;
  if (fileName[0] == '|') return svd_openPipe(fileName + 1, "w");
  if (svd_stringEndsIn(fileName, ".gz") || svd_stringEndsIn(fileName, ".Z") ||
      svd_stringEndsIn(fileName, ".bz") || svd_stringEndsIn(fileName, ".bz2"))
    return svd_writeZippedFile(fileName, append);
  return fopen(fileName, append ? "a" : "w");
}

void svd_closeFile(FILE *file) {
  if (file == stdin || file == stdout) return;
  if (svd_isPipe(file))
    pclose(file);
  else
    fclose(file);
}

/* The 4 bytes of a word, most significant first, and back. */
static void toBigEndian(unsigned int word, unsigned char bytes[4]) {
  for (int i = 3; i >= 0; i--) {
    bytes[i] = (unsigned char)(word & 0xFF);
    word >>= 8;
  }
}

static unsigned int fromBigEndian(const unsigned char bytes[4]) {
  unsigned int word = 0;
  for (int i = 0; i < 4; i++) word = (word << 8) | bytes[i];
  return word;
}

static char readWord(FILE *file, unsigned int *word) {
  unsigned char bytes[4];
  if (fread(bytes, 1, 4, file) != 4) return 1;
  *word = fromBigEndian(bytes);
  return 0;
}

static char writeWord(FILE *file, unsigned int word) {
  unsigned char bytes[4];
  toBigEndian(word, bytes);
  return fwrite(bytes, 4, 1, file) != 1;
}

/* memcpy carries the bit pattern between the word and the value. */
static_assert(sizeof(int) == 4 && sizeof(float) == 4, "binary numbers are 4 bytes");

char svd_readBinInt(FILE *file, int *val) {
  unsigned int word;
  if (readWord(file, &word)) return 1;
  memcpy(val, &word, 4);
  return 0;
}

char svd_readBinFloat(FILE *file, float *f) {
  unsigned int word;
  if (readWord(file, &word)) return 1;
  memcpy(f, &word, 4);
  return 0;
}

char svd_writeBinInt(FILE *file, int x) {
  unsigned int word;
  memcpy(&word, &x, 4);
  return writeWord(file, word);
}

char svd_writeBinFloat(FILE *file, float r) {
  unsigned int word;
  memcpy(&word, &r, 4);
  return writeWord(file, word);
}
