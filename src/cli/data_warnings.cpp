/* Warnings on thin data. */
#include "data_warnings.h"

#include <stdio.h>

#include "run.h"

void warn(const std::string &text) {
  if (text.empty()) return;
  // Buffered output goes out first, so that the warning follows it where both streams share a
  // terminal.
  fflush(stdout);
  fprintf(stderr, "flatrank %s: warning: %s\n", run_command(), text.c_str());
}

void warn_of_alignment(const struct input_alignment *in) {
  // Empty texts are left out here, since with the path before them they would pass warn's own
  // test.
  for (const std::string &text :
       {flatrank::dropped_sites_warning(in->aln, in->counts), flatrank::variant_sites_warning(in->aln)})
    if (!text.empty()) warn(in->path + ": " + text);
}
