/* flatrank report: the outputs of one or more runs gathered into one HTML
 * page by the report script installed beside the program. */
#include <string>
#include <vector>

#include "commands.h"
#include "drawing_script.h"
#include "outputs.h"

// Registers the report subcommand and hands its arguments to a Python script that writes the page.
// Parsing fills the static struct through the bindings made in add_report_command, and
// run_report_command reads it afterwards. The run prefixes go to the script as positional
// arguments, separate from the options.
static struct {
  std::vector<std::string> prefixes;
  std::string output;
  std::string title;
  bool force = false;
  CLI::Option *title_given = nullptr;
} report_opt;

void add_report_command(CLI::App *root) {
  CLI::App *sub = root->add_subcommand(
      "report",
      "Gather the outputs of runs of tree, score and windows into one HTML page that needs "
      "nothing else to be viewed.");
  sub->add_option("PREFIX", report_opt.prefixes,
                  "the prefix of a run of tree, score, windows or merge (its PREFIX.log tells "
                  "which); several gather their runs on one page")
      ->required();
  sub->add_option("-o,--output", report_opt.output, "the page to write (FILE.html)")->required();
  report_opt.title_given =
      sub->add_option("--title", report_opt.title, "the page's title [default: from the prefixes]");
  sub->add_flag("--force", report_opt.force, "overwrite an existing page");
}

int run_report_command(void) {
  outputs_check(&report_opt.output, 1, report_opt.force);
  std::vector<std::string> options = {"--output=" + report_opt.output};
  // An empty title counts as given; without the option, no --title argument is passed and the
  // script picks its default.
  if (report_opt.title_given->count()) options.push_back("--title=" + report_opt.title);
  return run_drawing_script("flatrank_report.py", options, report_opt.prefixes);
}
