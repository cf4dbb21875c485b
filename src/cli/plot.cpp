/* flatrank plot: a table of score or windows drawn by the drawing script
 * installed beside the program. */
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "drawing_script.h"
#include "outputs.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace plot_command {

struct options {
  std::string table;
  std::string output;
  std::string splits;
  std::string title;
  bool margins = false;
  int top = 40;
  bool force = false;
  CLI::Option *title_given = nullptr; /* an empty title is a title too */
};

static int run_plot_command(const struct options *opt);

}  // namespace plot_command

command_run add_plot_command(CLI::App *root) {
  const auto opt = std::make_shared<plot_command::options>();
  CLI::App *sub = root->add_subcommand(
      "plot",
      "Draw a table of score or windows as a picture: PNG, SVG or PDF by the suffix of FILE.");
  sub->add_option("TABLE", opt->table, "PREFIX.scores.tsv written by score or windows")->required();
  sub->add_option("-o,--output", opt->output,
                  "the picture to write: FILE.png, FILE.svg or FILE.pdf")
      ->required();
  sub->add_option("--splits", opt->splits,
                  "the splits table of a window table [default: PREFIX.splits.tsv beside it]");
  opt->title_given =
      sub->add_option("--title", opt->title,
                      "the picture's title [default: what it shows of which analysis, from "
                      "PREFIX.log beside the table]");
  sub->add_flag("--margins", opt->margins,
                "a window table of a tree's edges (windows --tree --nni): every edge's margin in "
                "one panel against zero, instead of a panel per edge (beyond 10 edges, a map of "
                "the margins)");
  sub->add_option("--top", opt->top,
                  "a score table without a tree: of more splits, draw the N lowest-scoring")
      ->check(at_least_one())
      ->capture_default_str();
  sub->add_flag("--force", opt->force, "overwrite an existing picture");
  return [opt]() { return plot_command::run_plot_command(opt.get()); };
}

namespace plot_command {

static int run_plot_command(const struct options *opt) {
  outputs_check(&opt->output, 1, opt->force);
  std::vector<std::string> arguments = {"--output=" + opt->output,
                                        "--top=" + std::to_string(opt->top)};
  if (!opt->splits.empty()) arguments.push_back("--splits=" + opt->splits);
  if (opt->title_given->count()) arguments.push_back("--title=" + opt->title);
  if (opt->margins) arguments.push_back("--margins");
  return run_drawing_script("flatrank_plot.py", arguments, {opt->table});
}

}  // namespace plot_command
