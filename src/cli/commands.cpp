/* The program's subcommands by word, and the parsing of their command line. */
#include "commands.h"

#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "run.h"

/* --full-names of the subcommand that runs: one run reads one alignment. */
static bool full_names;

void add_alignment_argument(CLI::App *sub, std::string *path) {
  sub->add_option("ALIGNMENT", *path,
                  "FASTA (plain or gzip), PHYLIP or NEXUS alignment; - for standard input")
      ->required();
  sub->add_flag("--full-names", full_names,
                "a FASTA taxon is named by its whole '>' line, not by the line's first word");
}

flatrank::FastaNames alignment_names(void) {
  return full_names ? flatrank::FastaNames::whole_line : flatrank::FastaNames::first_word;
}

/* A prefix must begin the outputs' names: empty, or ending in '/', it
 * would make them hidden files named by their suffixes alone. */
static std::string check_prefix(const std::string &prefix) {
  if (prefix.empty()) return "--prefix needs the start of the output names, not ''";
  if (prefix.back() == '/')
    return "--prefix '" + prefix + "' ends in '/': give the start of the names too, as in '" +
           prefix + "run'";
  return "";
}

void add_output_options(CLI::App *sub, std::string *prefix, bool *force) {
  sub->add_option("--prefix", *prefix, "output names begin with P")
      ->check(CLI::Validator(check_prefix, ""))
      ->capture_default_str();
  sub->add_flag("--force", *force, "overwrite existing outputs");
}

void add_rank_option(CLI::App *sub, int *rank) {
  sub->add_option("--rank", *rank,
                  "the rank tested: the leading singular values left out of the score")
      ->check(at_least_one())
      ->capture_default_str();
}

CLI::Option *add_split_source(CLI::App *sub, struct split_choice *choice, bool all_splits) {
  CLI::Option_group *source = sub->add_option_group("splits", "Which splits to score (one of)");
  source->add_option("--splits", choice->splits_path,
                     "splits file: one split per line, taxa by name or number");
  CLI::Option *tree =
      source->add_option("--tree", choice->tree_path,
                         "Newick tree (or NEXUS TREES block): the split of every internal edge");
  if (all_splits)
    source->add_flag(
        "--all-splits", choice->all,
        "every nontrivial split (of at most " + std::to_string(ALL_SPLITS_MAX_TAXA) + " taxa)");
  source->require_option(1);
  return tree;
}

/* A new subcommand is one line here and a file of its own. */
static const struct command commands[] = {
    {"score", add_score_command, run_score_command},
    {"windows", add_windows_command, run_windows_command},
    {"merge", add_merge_command, run_merge_command},
    {"tree", add_tree_command, run_tree_command},
    {"plot", add_plot_command, run_plot_command},
};

static const int command_count = (int)(sizeof commands / sizeof commands[0]);

int cli_handles(const char *arg) {
  if (!strcmp(arg, "-h") || !strcmp(arg, "--help") || !strcmp(arg, "--version")) return 1;
  for (int i = 0; i < command_count; i++)
    if (!strcmp(arg, commands[i].word)) return 1;
  return 0;
}

static const char classic_forms[] =
    "\nWithout a subcommand the classic interface runs in the current directory:\n"
    "  flatrank [-rRANK]\n"
    "  flatrank -s -wWINDOW_SIZE -oOFFSET_SIZE -mMIN_NUMBER_SITES [-rRANK]\n"
    "reading infile and splitsfile and writing scoresfile.\n";

/* A command line the parser rejected: its reason as every other failure
 * is reported, and the program's failure status rather than the parser's
 * own codes, which scripts would not expect. */
static int refuse_command_line(int argc, char **argv, const CLI::ParseError &e) {
  const char *word = "";
  for (int i = 0; i < command_count && argc > 1; i++)
    if (!strcmp(argv[1], commands[i].word)) word = commands[i].word;
  fprintf(stderr, "flatrank%s%s: %s\nRun 'flatrank%s%s --help' for the options.\n",
          *word ? " " : "", word, e.what(), *word ? " " : "", word);
  return 1;
}

int cli_main(int argc, char **argv) {
  CLI::App app(
      "Scores splits of the taxa of a DNA alignment by the SVD score of their flattening "
      "matrices.",
      "flatrank");
  app.set_version_flag("--version", "flatrank " FLATRANK_VERSION);
  app.require_subcommand(1);
  app.footer(classic_forms);
  for (int i = 0; i < command_count; i++) commands[i].add(&app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e); /* help or version */
    return refuse_command_line(argc, argv, e);
  }
  run_set_command_line(argc, argv);
  for (int i = 0; i < command_count; i++)
    if (app.got_subcommand(commands[i].word)) {
      run_set_command(commands[i].word);
      try {
        return commands[i].run();
      } catch (const std::bad_alloc &) {
        run_fail("out of memory");
      } catch (const std::exception &e) {
        /* The interface's errors carry the message; anything else that
         * escapes (memory, threads) is named as the system names it. */
        run_fail("%s", e.what());
      }
    }
  return 1;
}
