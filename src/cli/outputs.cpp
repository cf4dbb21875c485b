/* Output files under temporary names, renamed when complete. */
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
  for (int i = 0; i < count; i++) paths[i] = files[i].path = prefix + suffixes[i];
  outputs_check(paths, count, force);
  for (int i = 0; i < count; i++) output_open(&files[i]);
}

static void close_output(struct output_file *f) {
  const int write_error = ferror(f->fp);
  const int close_error = fclose(f->fp) != 0;
  f->fp = NULL;
  if (write_error || close_error) run_fail("%s: can't write it in full", f->path.c_str());
}

void outputs_commit(struct output_file *files, int count) {
  for (int i = 0; i < count; i++) close_output(&files[i]);
  for (int i = 0; i < count; i++) {
    const int slot = files[i].slot;
    /* mkstemp's mode is 0600; outputs get the usual mode of new files. */
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp_names[slot], 0666 & ~mask);
    if (rename(temp_names[slot], files[i].path.c_str()) != 0)
      run_fail("%s: can't rename the finished file to it: %s", files[i].path.c_str(),
               strerror(errno));
    temp_used[slot] = 0;
  }
}
