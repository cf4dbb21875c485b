/* P.log: what a run did, as "name: value" lines. */
#ifndef FLATRANK_CLI_RUNLOG_H
#define FLATRANK_CLI_RUNLOG_H

#include <stdio.h>

#include "analysis.h"

/* The command line and the version. */
void log_start(FILE *fp);
void log_setting(FILE *fp, const char *name, const char *value);
void log_setting_int(FILE *fp, const char *name, long value);
/* The alignment's numbers: format, taxa, sites, gap-free sites, the taxa
 * whose gaps and undetermined bases dropped sites, ambiguous sites, and
 * the warnings on them. */
void log_alignment(FILE *fp, const struct input_alignment *in);
/* The loci of a run: their file (or the alignment's files) and number. */
void log_loci(FILE *fp, const struct run_loci *loci);
/* The scores, how many came from the exact path, and the time taken. */
void log_finish(FILE *fp, long scores, const flatrank::SolveCounts &counts);

#endif
