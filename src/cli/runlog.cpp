/* The run log. */
#include "runlog.h"

#include "run.h"

// Writes the run log as text to a stream that the caller opens and closes, the settings as "name:
// value" lines. The command line must have been recorded through run_set_command_line before
// log_start, or its line stays empty.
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

void log_alignment(FILE *fp, const struct input_alignment *in) {
  fputs(flatrank::alignment_log(in->aln, in->counts, in->path, in->taxa_left_out).c_str(), fp);
}

void log_loci(FILE *fp, const struct run_loci *loci) {
  fputs(flatrank::loci_log(loci->file, loci->count).c_str(), fp);
}

// The time is read at this call, counted from run_set_command, so work done afterwards is not in
// it.
void log_finish(FILE *fp, long scores, const flatrank::SolveCounts &counts) {
  log_setting_int(fp, "scores", scores);
  log_setting_int(fp, "scores from the exact path", counts.exact);
  log_setting_int(fp, "scores on an unverified solve", counts.unverified);
  fprintf(fp, "time: %.3f s\n", run_elapsed());
}
