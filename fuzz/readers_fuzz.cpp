// The front end's readers on a mutated file: the first byte picks the
// reader (an alignment in any format, plain, gzip-compressed here or cut
// short after compressing, or read as standard input; a splits file; a
// tree), the rest is the file.  Whatever the reader makes is used and
// released, so that the leak checker sees every path.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "gzip_bytes.h"
#include "io.h"
#include "scratch.h"

static const std::string &scratch_file(void) {
  static const std::string name = scratch_path("flatrank-fuzz-readers");
  return name;
}

static void write_file(const std::string &name, const std::string &content) {
  FILE *f = fopen(name.c_str(), "wb");
  if (!f) abort();
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

/* The taxa that splits files and trees are read against: blanks and a
 * quote among them. */
static char *const taxa_names[] = {(char *)"Anolis", (char *)"Bombina",      (char *)"Caiman",
                                   (char *)"Danio",  (char *)"Homo sapiens", (char *)"O'Brien"};
static const int taxa = 6;

static void read_and_release_alignment(const char *path, enum name_rule names) {
  struct alignment aln;
  struct io_error err;
  if (read_alignment_file(path, names, &aln, &err)) free_alignment(&aln);
}

/* The file as standard input, which is read whole before it is parsed. */
static void read_as_standard_input(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const int saved = dup(STDIN_FILENO);
  if (fd < 0 || saved < 0 || dup2(fd, STDIN_FILENO) < 0) abort();
  close(fd);
  read_and_release_alignment("-", NAMES_FIRST_WORD);
  dup2(saved, STDIN_FILENO);
  close(saved);
}

static void read_splits(const char *path) {
  struct split_list list;
  struct io_error err;
  if (read_splits_file(path, taxa_names, taxa, &list, &err)) free_split_list(&list);
}

static void read_and_write_tree(const char *path) {
  struct tree t;
  struct io_error err;
  if (!read_tree(path, taxa_names, taxa, &t, &err)) return;
  struct split_list list;
  if (tree_splits(&t, taxa, 1, &list)) free_split_list(&list);
  free(tree_newick(&t, taxa_names, NULL));
  free_tree(&t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string &path = scratch_file();
  std::string content((const char *)data + 1, size - 1);
  const int reader = data[0] % 7;
  if (reader == 2 || reader == 3) content = gzip_bytes(content);
  /* Cut at a place that the content's last byte chooses. */
  if (reader == 3 && !content.empty())
    content.resize(content.size() * (unsigned char)data[size - 1] / 256);
  write_file(path, content);
  switch (reader) {
    case 0:
    case 2:
    case 3:
      read_and_release_alignment(path.c_str(), NAMES_FIRST_WORD);
      break;
    case 1:
      read_and_release_alignment(path.c_str(), NAMES_WHOLE_LINE);
      break;
    case 4:
      read_as_standard_input(path);
      break;
    case 5:
      read_splits(path.c_str());
      break;
    default:
      read_and_write_tree(path.c_str());
      break;
  }
  return 0;
}
