/* The run log. */
#include "runlog.h"

#include "data_warnings.h"
#include "run.h"

void log_start(FILE *fp) {
  fprintf(fp, "command: %s\n", run_command_line().c_str());
  fprintf(fp, "version: flatrank %s\n", FLATRANK_VERSION);
}

void log_setting(FILE *fp, const char *name, const char *value) {
  fprintf(fp, "%s: %s\n", name, value);
}

void log_setting_int(FILE *fp, const char *name, long value) {
  fprintf(fp, "%s: %ld\n", name, value);
}

/* Each taxon holding gaps or undetermined bases, with its number of such
 * sites: the sites that the whole-alignment score leaves out. */
static void log_dropping_taxa(FILE *fp, const struct input_alignment *in) {
  fputs("taxa with gaps or undetermined bases:", fp);
  int any = 0;
  const std::vector<int> &dropping = in->counts.dropping;
  for (size_t t = 0; t < dropping.size(); t++)
    if (dropping[t] > 0) {
      fprintf(fp, "%s %s (%d site%s)", any ? "," : "", in->names[t], dropping[t],
              dropping[t] == 1 ? "" : "s");
      any = 1;
    }
  fputs(any ? "\n" : " none\n", fp);
}

/* Names shown of the chromosomes at most: a draft genome has thousands. */
enum { PLACES_NAMED = 10 };

/* The chromosomes (or loci) that the sites lie on, with the positions that
 * each covers. */
static void log_places(FILE *fp, const char *what, const flatrank::Places &p) {
  if (p.empty()) return;
  fprintf(fp, "%s: %zu (", what, p.names.size());
  for (size_t q = 0; q < p.names.size() && q < PLACES_NAMED; q++)
    if (p.first[q] == p.first[q + 1]) /* a region without a site */
      fprintf(fp, "%s%s no site", q ? ", " : "", p.names[q].c_str());
    else
      fprintf(fp, "%s%s %ld-%ld", q ? ", " : "", p.names[q].c_str(),
              p.position[(size_t)p.first[q]], p.end[q]);
  fputs(p.names.size() > PLACES_NAMED ? ", ...)\n" : ")\n", fp);
}

void log_alignment(FILE *fp, const struct input_alignment *in) {
  const flatrank::SiteCounts &c = in->counts;
  log_setting(fp, "alignment", in->path.c_str());
  log_setting(fp, "format", in->aln.format().c_str());
  fprintf(fp, "alignment digest: %016llx\n", (unsigned long long)c.digest);
  log_setting_int(fp, "taxa", in->aln.taxa());
  if (!in->taxa_left_out.empty())
    log_setting(fp, "taxa left out, not in the tree (the scores are of the tree's taxa alone)",
                in->taxa_left_out.c_str());
  log_setting_int(fp, "sites", in->aln.sites());
  log_setting_int(fp, "gap-free sites", c.gap_free);
  log_setting_int(fp, "sites dropped for gaps or undetermined bases",
                  in->aln.sites() - c.gap_free);
  log_dropping_taxa(fp, in);
  const std::string dropped = dropped_sites_warning(in);
  if (!dropped.empty()) log_setting(fp, "warning", dropped.c_str());
  fprintf(fp,
          "gap-free sites with ambiguity codes: %d (they count in the norm, not in the "
          "flattening matrix)\n",
          c.ambiguous);
  log_places(fp, "chromosomes", in->aln.chromosomes());
  for (const std::string &note : in->aln.notes()) fprintf(fp, "%s\n", note.c_str());
  const std::string variant = variant_sites_warning(in);
  if (!variant.empty()) log_setting(fp, "warning", variant.c_str());
}

void log_loci(FILE *fp, const struct run_loci *loci) {
  if (loci->count == 0) return;
  log_setting(fp, "loci",
              loci->file.empty() ? "the alignment's files, each file a locus" : loci->file.c_str());
  log_setting_int(fp, "loci read", loci->count);
}

void log_finish(FILE *fp, long scores, const flatrank::SolveCounts &counts) {
  log_setting_int(fp, "scores", scores);
  log_setting_int(fp, "scores from the exact path", counts.exact);
  log_setting_int(fp, "scores on an unverified solve", counts.unverified);
  fprintf(fp, "time: %.3f s\n", run_elapsed());
}
