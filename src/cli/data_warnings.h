/* Warnings where the data are thin: one line each on standard error once
 * the run has succeeded (a failure stays one line), the same text in the
 * run's log; they never change a number. */
#ifndef FLATRANK_CLI_DATA_WARNINGS_H
#define FLATRANK_CLI_DATA_WARNINGS_H

#include <string>

#include "analysis.h"

/* "flatrank COMMAND: warning: TEXT" on standard error; nothing for "". */
void warn(const std::string &text);

/* The warnings on the alignment's sites (too many dropped, a VCF of
 * variant sites only), each naming its file. */
void warn_of_alignment(const struct input_alignment *in);

#endif
