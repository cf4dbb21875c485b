/* Running a drawing script of the program's (flatrank_plot.py,
 * flatrank_report.py): from the source tree for the program of a build,
 * from the data directory beside an installed one, under the first
 * python3 on PATH that has matplotlib, else the system's. */
#ifndef FLATRANK_CLI_DRAWING_SCRIPT_H
#define FLATRANK_CLI_DRAWING_SCRIPT_H

#include <string>
#include <vector>

/* Runs script name with options (each "--name=value" or a flag), then
 * "--" and the operands; returns 0 when it succeeded, 1 when it failed
 * (it has said why); ends the run when it cannot be run at all. */
int run_drawing_script(const char *name, const std::vector<std::string> &options,
                       const std::vector<std::string> &operands);

#endif
