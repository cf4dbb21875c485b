/* Several alignment files read as one alignment, each file a locus: taxa
 * matched by name, a taxon missing from a file N over its locus. */
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "io_internal.h"

/* The locus's name: the file's name without its folder, without ".gz" and
 * then without its last extension. */
static std::string locus_name(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos
                                     ? 0
                                     : path.find_last_of('/') + 1);
  // The size test leaves a file called just ".gz" with its name. "run/a.b.fa.gz" becomes "a.b.fa"
  // here and "a.b" below.
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) name.resize(name.size() - 3);
  const size_t dot = name.find_last_of('.');
  // A dot in first place is kept, or a name such as ".fa" would end up empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

/* Appends the locus's rows: each taxon of the whole its row there, or N. */
static int append_locus(const char *path, const struct alignment *locus, struct row_builder *b,
                        std::unordered_map<std::string, int> *taxon_of, struct io_error *err) {
  // New taxa join before any site is written, so that the loops below run over the full set of
  // taxa.
  for (int t = 0; t < locus->taxa; t++)
    if (taxon_of->find(locus->names[t]) == taxon_of->end()) {
      if (!rows_add_taxon(b, locus->names[t], 'N', path, err)) return 0;
      taxon_of->emplace(locus->names[t], b->aln->taxa - 1);
    }
  // Maps each taxon of the whole to its row in this locus; -1 stays where the locus lacks it.
  std::vector<int> row_of((size_t)b->aln->taxa, -1);
  for (int t = 0; t < locus->taxa; t++) row_of[(size_t)taxon_of->at(locus->names[t])] = t;
  const size_t sites = (size_t)locus->sites;
  if (!rows_room(b, sites, path, err)) return 0;
  for (int t = 0; t < b->aln->taxa; t++) {
    char *const at = b->aln->rows[t] + b->length;
    if (row_of[(size_t)t] < 0) {
      memset(at, 'N', sites);
      continue;
    }
    /* '.' copies the locus's own first taxon. */
    const char *const row = locus->rows[row_of[(size_t)t]];
    for (size_t s = 0; s < sites; s++) at[s] = row[s] == '.' ? locus->rows[0][s] : row[s];
  }
  // Advanced only after the last row is written, since each row's write position is taken from it.
  b->length += sites;
  return 1;
}

int read_locus_files(int count, const char *const *paths, const struct read_options *options,
                     struct alignment *aln, struct io_error *err) {
  aln->format = "loci";
  struct row_builder b = {aln, 0, 0};
  std::unordered_map<std::string, int> taxon_of;
  std::unordered_map<std::string, int> file_of_name;
  struct read_options one = *options;
  // Each file is read whole; the caller's options stay as they were.
  one.region = NULL;
  for (int i = 0; i < count; i++) {
    const std::string name = locus_name(paths[i]);
    // On a duplicate, emplace keeps the earlier entry, whose index names the other file: "a/x.fa"
    // and "b/x.phy.gz" both give "x".
    const auto seen = file_of_name.emplace(name, i);
    if (!seen.second)
      return io_fail(err, "%s: its locus name '%s' is that of %s too; loci are named by their "
                          "files without the extension",
                     paths[i], name.c_str(), paths[seen.first->second]);
    struct alignment locus;
    if (!read_alignments(1, &paths[i], &one, &locus, err)) return 0;
    if (locus.loci.count > 0) {
      free_alignment(&locus);
      return io_fail(err, "%s: a locus is one alignment, not a list or a folder of them",
                     paths[i]);
    }
    // Taken before the append moves the length: loci of 300 and 200 sites begin at 0 and 300 and
    // end at 300 and 500.
    const int first = (int)b.length;
    int ok = append_locus(paths[i], &locus, &b, &taxon_of, err);
    // Released before ok is tested, so a failed append frees the locus too.
    free_alignment(&locus);
    if (ok && !places_begin_sequence(&aln->loci, name.c_str(), first))
      ok = io_fail(err, "%s: out of memory for the loci", paths[i]);
    if (!ok) return 0;
    // Reached only once the locus has its entry, which is the last one.
    aln->loci.end[aln->loci.count - 1] = (long)b.length;
  }
  rows_finish(&b);
  places_finish(&aln->loci, (int)b.length);
  return add_note(aln, "loci: %d", count) || io_fail(err, "out of memory for the log");
}
