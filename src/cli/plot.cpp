/* flatrank plot: a table of score or windows drawn by the drawing script
 * installed beside the program. */
#include <string>
#include <vector>

#include "commands.h"
#include "drawing_script.h"
#include "outputs.h"

static struct {
  std::string table;
  std::string output;
  std::string splits;
  std::string title;
  bool margins = false;
  int top = 40;
  bool force = false;
  CLI::Option *title_given = nullptr; /* an empty title is a title too */
} plot_opt;

void add_plot_command(CLI::App *root) {
  CLI::App *sub = root->add_subcommand(
      "plot",
      "Draw a table of score or windows as a picture: PNG, SVG or PDF by the suffix of FILE.");
  sub->add_option("TABLE", plot_opt.table, "PREFIX.scores.tsv written by score or windows")
      ->required();
  sub->add_option("-o,--output", plot_opt.output,
                  "the picture to write: FILE.png, FILE.svg or FILE.pdf")
      ->required();
  sub->add_option("--splits", plot_opt.splits,
                  "the splits table of a window table [default: PREFIX.splits.tsv beside it]");
  plot_opt.title_given =
      sub->add_option("--title", plot_opt.title,
                      "the picture's title [default: what it shows of which analysis, from "
                      "PREFIX.log beside the table]");
  sub->add_flag("--margins", plot_opt.margins,
                "a window table of a tree's edges (windows --tree --nni): every edge's margin in "
                "one panel against zero, instead of a panel per edge (beyond 10 edges, a map of "
                "the margins)");
  sub->add_option("--top", plot_opt.top,
                  "a score table without a tree: of more splits, draw the N lowest-scoring")
      ->check(at_least_one())
      ->capture_default_str();
  sub->add_flag("--force", plot_opt.force, "overwrite an existing picture");
}

int run_plot_command(void) {
  outputs_check(&plot_opt.output, 1, plot_opt.force);
  std::vector<std::string> options = {"--output=" + plot_opt.output,
                                      "--top=" + std::to_string(plot_opt.top)};
  if (!plot_opt.splits.empty()) options.push_back("--splits=" + plot_opt.splits);
  if (plot_opt.title_given->count()) options.push_back("--title=" + plot_opt.title);
  if (plot_opt.margins) options.push_back("--margins");
  return run_drawing_script("flatrank_plot.py", options, {plot_opt.table});
}
