/* flatrank report: the outputs of one or more runs gathered into one HTML
 * page by the report script installed beside the program. */
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "drawing_script.h"
#include "outputs.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace report_command {

struct options {
  std::vector<std::string> prefixes;
  std::string output;
  std::string title;
  bool force = false;
  CLI::Option *title_given = nullptr;
};

static int run_report_command(const struct options *opt);

}  // namespace report_command

command_run add_report_command(CLI::App *root) {
  const auto opt = std::make_shared<report_command::options>();
  CLI::App *sub = root->add_subcommand(
      "report",
      "Gather the outputs of runs of tree, score and windows into one HTML page that needs "
      "nothing else to be viewed.");
  sub->add_option("PREFIX", opt->prefixes,
                  "the prefix of a run of tree, score, windows or merge (its PREFIX.log tells "
                  "which); several gather their runs on one page")
      ->required();
  sub->add_option("-o,--output", opt->output, "the page to write (FILE.html)")->required();
  opt->title_given =
      sub->add_option("--title", opt->title, "the page's title [default: from the prefixes]");
  sub->add_flag("--force", opt->force, "overwrite an existing page");
  return [opt]() { return report_command::run_report_command(opt.get()); };
}

namespace report_command {

static int run_report_command(const struct options *opt) {
  outputs_check(&opt->output, 1, opt->force);
  std::vector<std::string> arguments = {"--output=" + opt->output};
  if (opt->title_given->count()) arguments.push_back("--title=" + opt->title);
  return run_drawing_script("flatrank_report.py", arguments, opt->prefixes);
}

}  // namespace report_command
