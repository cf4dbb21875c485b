/* Output files under temporary names, given their final names when
 * complete. */
#include "outputs.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run.h"

enum { TEMP_NAME_MAX = 4096 };

/* Temporary names still to be removed if the process ends before they are
 * renamed; plain arrays so that a signal handler may read them. */
static char temp_names[OUTPUTS_MAX][TEMP_NAME_MAX];
static volatile sig_atomic_t temp_used[OUTPUTS_MAX];
static int cleanup_installed;

static void remove_temporaries(void) {
  for (int i = 0; i < OUTPUTS_MAX; i++)
    if (temp_used[i]) {
      unlink(temp_names[i]);
      temp_used[i] = 0;
    }
}

static void remove_and_reraise(int sig) {
  remove_temporaries();
  signal(sig, SIG_DFL);
  raise(sig);
}

static void install_cleanup(void) {
  if (cleanup_installed) return;
  cleanup_installed = 1;
  atexit(remove_temporaries);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (const int sig : signals) signal(sig, remove_and_reraise);
}

void outputs_check(const std::string *paths, int count, int force) {
  for (int i = 0; i < count; i++) {
    struct stat st;
    if (lstat(paths[i].c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) run_fail("%s: is a directory, not an output file", paths[i].c_str());
    if (!force) run_fail("%s: already exists; use --force to overwrite it", paths[i].c_str());
  }
}

static int free_slot(void) {
  for (int i = 0; i < OUTPUTS_MAX; i++)
    if (!temp_used[i]) return i;
  run_fail("too many output files");
}

void output_open(struct output_file *f) {
  install_cleanup();
  const std::string pattern = f->path + ".tmp.XXXXXX";
  if (pattern.size() >= TEMP_NAME_MAX) run_fail("%s: the name is too long", f->path.c_str());
  const int slot = free_slot();
  memcpy(temp_names[slot], pattern.c_str(), pattern.size() + 1);
  /* mkstemp creates the file itself, so no existing file or link is
   * followed. */
  const int fd = mkstemp(temp_names[slot]);
  if (fd < 0) run_fail("%s: can't create: %s", f->path.c_str(), strerror(errno));
  temp_used[slot] = 1;
  f->slot = slot;
  f->fp = fdopen(fd, "w");
  if (!f->fp) run_fail("%s: can't create: %s", f->path.c_str(), strerror(errno));
}

void outputs_prepare(struct output_file *files, const std::string &prefix,
                     const char *const *suffixes, int count, int force) {
  std::string paths[OUTPUTS_MAX];
  for (int i = 0; i < count; i++) {
    paths[i] = files[i].path = prefix + suffixes[i];
    files[i].suffix = suffixes[i];
    files[i].replace = force;
  }
  outputs_check(paths, count, force);
  for (int i = 0; i < count; i++) output_open(&files[i]);
}

unsigned long long output_digest(unsigned long long h, const char *bytes, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)bytes[i]) * 1099511628211ull;
  return h;
}

std::string output_digest_key(const std::string &suffix) {
  return (suffix[0] == '.' ? suffix.substr(1) : suffix) + " digest";
}

/* The digest of what f holds so far, read back from its temporary file. */
static unsigned long long written_digest(const struct output_file *f) {
  if (fflush(f->fp) != 0) run_fail("%s: can't write it in full", f->path.c_str());
  FILE *const in = fopen(temp_names[f->slot], "rb");
  if (!in) run_fail("%s: can't read it back: %s", f->path.c_str(), strerror(errno));
  unsigned long long h = OUTPUT_DIGEST_START;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) h = output_digest(h, buffer, got);
  const int failed = ferror(in);
  fclose(in);
  if (failed) run_fail("%s: can't read it back", f->path.c_str());
  return h;
}

static void log_digests(struct output_file *files, int count) {
  FILE *log = NULL;
  for (int i = 0; i < count; i++)
    if (files[i].suffix == ".log") log = files[i].fp;
  if (!log) return;
  for (int i = 0; i < count; i++)
    if (files[i].fp != log)
      fprintf(log, "%s: %016llx\n", output_digest_key(files[i].suffix).c_str(),
              written_digest(&files[i]));
}

static void close_output(struct output_file *f) {
  const int write_error = ferror(f->fp);
  const int close_error = fclose(f->fp) != 0;
  f->fp = NULL;
  if (write_error || close_error) run_fail("%s: can't write it in full", f->path.c_str());
}

/* Where an output's file is, to tell it from one that someone else put
 * under its name. */
struct file_id {
  dev_t dev;
  ino_t ino;
};

static struct file_id id_of(const char *path) {
  struct stat st;
  struct file_id id = {0, 0};
  if (lstat(path, &st) == 0) id = {st.st_dev, st.st_ino};
  return id;
}

/* Takes back the final names already given, where they still name our
 * files, before failing. */
static void take_back(const struct output_file *files, const struct file_id *ids, int placed) {
  for (int j = 0; j < placed; j++) {
    const struct file_id now = id_of(files[j].path.c_str());
    if (now.ino == ids[j].ino && now.dev == ids[j].dev) unlink(files[j].path.c_str());
  }
}

/* Gives f its final name.  A hard link fails where the name exists, so a
 * file that appeared during the run stays; where links are not to be had,
 * the name is checked just before the rename.  0 when the name exists. */
static int place_output(const struct output_file *f) {
  const char *const temp = temp_names[f->slot];
  const char *const path = f->path.c_str();
  if (!f->replace) {
    if (link(temp, path) == 0) {
      unlink(temp);
      return 1;
    }
    if (errno == EEXIST) return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
      run_fail("%s: can't give the finished file its name: %s", path, strerror(errno));
    struct stat st;
    if (lstat(path, &st) == 0) return 0;
  }
  if (rename(temp, path) != 0)
    run_fail("%s: can't rename the finished file to it: %s", path, strerror(errno));
  return 1;
}

void outputs_commit(struct output_file *files, int count) {
  log_digests(files, count);
  for (int i = 0; i < count; i++) close_output(&files[i]);
  /* mkstemp's mode is 0600; outputs get the usual mode of new files. */
  const mode_t mask = umask(0);
  umask(mask);
  struct file_id ids[OUTPUTS_MAX];
  for (int i = 0; i < count; i++) {
    const char *const temp = temp_names[files[i].slot];
    chmod(temp, 0666 & ~mask);
    ids[i] = id_of(temp);
    if (!place_output(&files[i])) {
      take_back(files, ids, i);
      run_fail("%s: appeared during the run; it is left as it is (use --force to overwrite it)",
               files[i].path.c_str());
    }
    temp_used[files[i].slot] = 0;
  }
}
