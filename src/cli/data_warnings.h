/* Warnings where the data are thin: one line each on standard error once
 * the run has succeeded (a failure stays one line), the same text in the
 * run's log; they never change a number. */
#ifndef FLATRANK_CLI_DATA_WARNINGS_H
#define FLATRANK_CLI_DATA_WARNINGS_H

#include <string>

#include "analysis.h"

/* Above this share of its sites dropped for gaps or undetermined bases, a
 * run is warned of. */
#define DROPPED_SHARE_WARNED 0.20

/* The warning on the sites dropped for gaps or undetermined bases, naming
 * the taxa that drop the most; "" when no more than the share above, or
 * when no site is gap-free (the run then says so itself). */
std::string dropped_sites_warning(const struct input_alignment *in);

/* "flatrank COMMAND: warning: TEXT" on standard error; nothing for "". */
void warn(const std::string &text);

/* The dropped-sites warning for the alignment, naming its file, when there
 * is one. */
void warn_of_dropped_sites(const struct input_alignment *in);

/* The warning on a VCF of variant sites only, naming its file; "" for any
 * other input. */
std::string variant_sites_warning(const struct input_alignment *in);

#endif
