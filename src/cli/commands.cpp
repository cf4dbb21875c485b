/* The program's subcommands by word, and the parsing of their command line. */
#include "commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"
#include "run.h"

void add_alignment_argument(CLI::App *sub, struct alignment_choice *choice) {
  sub->add_option_function<std::vector<std::string>>(
         "ALIGNMENT",
         [choice](const std::vector<std::string> &paths) {
           choice->path = paths[0];
           choice->paths = paths;
         },
         "FASTA (plain or gzip), PHYLIP, NEXUS, VCF or BCF, or MAF alignment; - for standard "
         "input; a folder, a list file or several files of alignments are read as one, each "
         "file a locus")
      ->required();
  sub->add_flag("--full-names", choice->full_names,
                "a FASTA taxon is named by its whole '>' line, not by the line's first word");
  sub->add_option("--reference", choice->read.reference,
                  "MAF: the species whose positions the sites take [default: the first of the "
                  "first block]");
  sub->add_flag("--haplotypes", choice->read.haplotypes,
                "VCF/BCF: each diploid sample as two taxa NAME_1 and NAME_2 (phased genotypes "
                "split; an unphased heterozygote N in both)");
  sub->add_flag("--all-records", choice->read.all_records,
                "VCF/BCF: also the records whose FILTER is not PASS");
}

CLI::Option *add_genome_region_option(CLI::App *sub, std::string *text) {
  return sub->add_option("--region", *text,
                         "only CHROM or CHROM:START-END (1-based) of a VCF/BCF (read through its "
                         "index) or MAF")
      ->check([](const std::string &s) -> std::string {
        char chrom[256];
        long start, end;
        if (parse_genome_region(s.c_str(), chrom, sizeof chrom, &start, &end)) return "";
        return "--region takes CHROM or CHROM:START-END, not '" + s + "'";
      });
}

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace commands_local {

/* A prefix must begin the outputs' names: empty, or ending in '/', it
 * would make them hidden files named by their suffixes alone. */
static std::string check_prefix(const std::string &prefix) {
  if (prefix.empty()) return "--prefix needs the start of the output names, not ''";
  if (prefix.back() == '/')
    return "--prefix '" + prefix + "' ends in '/': give the start of the names too, as in '" +
           prefix + "run'";
  return "";
}

}  // namespace commands_local

void add_output_options(CLI::App *sub, std::string *prefix, bool *force) {
  sub->add_option("--prefix", *prefix, "output names begin with PREFIX")
      ->check(CLI::Validator(commands_local::check_prefix, ""))
      ->capture_default_str();
  sub->add_flag("--force", *force, "overwrite existing outputs");
}

CLI::Option *add_statistic_option(CLI::App *sub, std::string *statistic, const std::string &help) {
  return sub->add_option("--statistic", *statistic, help)
      ->type_name("svd|robust")
      ->check(CLI::IsMember({"svd", "robust"}).description(""))
      ->capture_default_str();
}

flatrank::Statistic statistic_of(const std::string &name) {
  return name == "robust" ? flatrank::Statistic::robust : flatrank::Statistic::svd;
}

void add_rank_option(CLI::App *sub, int *rank) {
  sub->add_option("--rank", *rank,
                  "the score is the share of the flattening matrix's norm beyond its RANK leading "
                  "singular values: how far the matrix is from rank RANK (4: a tree split's)")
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
  sub->add_flag("--strict", choice->strict,
                "refuse a tree that leaves out taxa of the alignment, rather than score it on "
                "its own taxa")
      ->needs(tree);
  return tree;
}

namespace commands_local {

/* A new subcommand is one line here and a file of its own. */
static const struct command commands[] = {
    {"score", add_score_command},
    {"windows", add_windows_command},
    {"merge", add_merge_command},
    {"tree", add_tree_command},
    {"plot", add_plot_command},
    {"report", add_report_command},
};

static const int command_count = (int)(sizeof commands / sizeof commands[0]);

static const char classic_forms[] =
    "\nWithout a subcommand the classic interface runs in the current directory:\n"
    "  flatrank [-rRANK]\n"
    "  flatrank -s -wWINDOW_SIZE -oOFFSET_SIZE -mMIN_NUMBER_SITES [-rRANK]\n"
    "reading infile and splitsfile and writing scoresfile.\n";

/* ---- help ---------------------------------------------------------------- */

/* What each option's value is, as help shows it. */
static const struct {
  const char *option;
  const char *metavariable;
} metavariables[] = {
    {"--splits", "FILE"},     {"--tree", "FILE"},
    {"--prefix", "PREFIX"},   {"--rank", "RANK"},
    {"--size", "SITES"},      {"--step", "SITES"},
    {"--min-sites", "SITES"}, {"--min-variable", "SITES"},
    {"--threads", "N|auto"},  {"--region", "REGION"},
    {"--reference", "SPECIES"}, {"--loci", "FILE"},
    {"--part", "I/N"},        {"--bootstrap", "REPLICATES"},
    {"--seed", "SEED"},       {"--block", "SITES"},
    {"--quartets", "all|local|N"}, {"--outgroup", "TAXA"},
    {"--output", "FILE"},     {"--title", "TEXT"},
    {"--top", "N"},           {"--labels", "support|margin|all"},
};

static const char *metavariable_of(const CLI::Option *opt) {
  for (const auto &m : metavariables)
    if (opt->check_name(m.option)) return m.metavariable;
  return nullptr;
}

/* Help with the metavariables above, and each constraint between options
 * on a line of its own below the option's description. */
class option_help : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option *opt) const override {
    if (opt->get_type_size() == 0) return "";
    const char *meta = metavariable_of(opt);
    std::string text = meta                    ? std::string(" ") + meta
                       : opt->get_positional() ? std::string()
                                               : " " + opt->get_type_name();
    if (!opt->get_default_str().empty()) text += "=" + opt->get_default_str();
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
    if (opt->get_required()) text += " REQUIRED";
    return text;
  }
  std::string make_option_desc(const CLI::Option *opt) const override {
    std::string text = opt->get_description();
    for (const CLI::Option *other : opt->get_needs()) text += "\nneeds " + other->get_name();
    for (const CLI::Option *other : opt->get_excludes()) text += "\nnot with " + other->get_name();
    return text;
  }
};

static std::vector<std::string> command_words(void) {
  std::vector<std::string> words;
  for (int i = 0; i < command_count; i++) words.push_back(commands[i].word);
  return words;
}

/* The parser with every subcommand's options registered; runs[i] is the
 * run of commands[i] on the options that the parser fills in. */
static void set_up_parser(CLI::App *app, std::vector<command_run> *runs) {
  app->set_version_flag("--version", "flatrank " FLATRANK_VERSION);
  app->require_subcommand(1);
  app->formatter(std::make_shared<option_help>());
  for (int i = 0; i < command_count; i++) runs->push_back(commands[i].add(app));
}

/* Each subcommand with what it does, one a line. */
static std::string subcommand_list(void) {
  CLI::App app("", "flatrank");
  std::vector<command_run> runs;
  set_up_parser(&app, &runs);
  std::string text;
  for (int i = 0; i < command_count; i++) {
    std::string what = app.get_subcommand(commands[i].word)->get_description();
    text += "  flatrank " + std::string(commands[i].word) +
            std::string(8 - std::min<size_t>(7, strlen(commands[i].word)), ' ') + what + "\n";
  }
  return text;
}

/* ---- words and options that are not ours --------------------------------- */

/* Edits (insertions, deletions, substitutions, swaps of neighbours) from
 * a to b. */
static size_t edit_distance(const std::string &a, const std::string &b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

/* The candidate closest to word, when close enough to be what was meant
 * (one edit in a short word, two in a longer one, or a start of it);
 * "" otherwise. */
static std::string closest(const std::string &word, const std::vector<std::string> &candidates) {
  std::string best;
  size_t best_distance = 0;
  for (const std::string &c : candidates) {
    const size_t d = edit_distance(word, c);
    if (best.empty() || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  const size_t allowed = word.size() <= 4 ? 1 : 2;
  if (best_distance <= allowed) return best;
  for (const std::string &c : candidates)
    if (word.size() >= 3 && c.compare(0, word.size(), word) == 0) return c;
  return "";
}

/* Every option of sub by its names, its groups' options included. */
static std::vector<CLI::Option *> options_of(CLI::App *sub) {
  std::vector<CLI::Option *> all = sub->get_options();
  for (CLI::App *group : sub->get_subcommands([](CLI::App *a) { return a->get_name().empty(); }))
    for (CLI::Option *o : group->get_options()) all.push_back(o);
  return all;
}

/* The first argument after sub's word that looks like an option and is not
 * one of sub's, as the parser would only report it after the options it
 * lacks; "" when every option is known.  Values of known options are
 * skipped, and nothing after "--" is an option. */
static std::string unknown_option(CLI::App *sub, int argc, char **argv, std::string *suggestion) {
  for (int i = 2; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const bool is_long = arg[1] == '-';
    const std::string name = is_long ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    const CLI::Option *opt = sub->get_option_no_throw(name);
    if (opt) {
      const bool joined = is_long ? arg.find('=') != std::string::npos : arg.size() > 2;
      if (opt->get_expected_min() != 0 && !joined) i++;
      continue;
    }
    std::vector<std::string> names;
    for (const CLI::Option *o : options_of(sub))
      for (const std::string &n : o->get_lnames()) names.push_back("--" + n);
    *suggestion = is_long ? closest(name, names) : "";
    return name;
  }
  return "";
}

/* ---- the classic run's guidance -------------------------------------------- */

/* What the classic run's failure is followed by, on standard error. */
static std::string classic_guidance;

static void print_classic_guidance(void) {
  fflush(stdout);
  fputs(classic_guidance.c_str(), stderr);
}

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

/* An option that sub does not know, reported before anything the parser
 * would report first; 0 when there is none. */
static int refuse_unknown_option(CLI::App *app, int argc, char **argv) {
  if (argc < 2 || !cli_handles(argv[1]) || argv[1][0] == '-') return 0;
  CLI::App *const sub = app->get_subcommand(argv[1]);
  std::string suggestion;
  const std::string name = unknown_option(sub, argc, argv, &suggestion);
  if (name.empty()) return 0;
  fprintf(stderr,
          "flatrank %s: unknown option %s%s%s%s\nRun 'flatrank %s --help' for the options.\n",
          argv[1], name.c_str(), suggestion.empty() ? "" : "; did you mean ", suggestion.c_str(),
          suggestion.empty() ? "" : "?", argv[1]);
  return 1;
}

}  // namespace commands_local

int cli_handles(const char *arg) {
  if (!strcmp(arg, "-h") || !strcmp(arg, "--help") || !strcmp(arg, "--version")) return 1;
  for (int i = 0; i < commands_local::command_count; i++)
    if (!strcmp(arg, commands_local::commands[i].word)) return 1;
  return 0;
}

void cli_guide_classic(int argc, char **argv) {
  std::string text;
  if (argc == 1 && access("infile", F_OK) != 0) {
    text =
        "flatrank: there is no infile here for the classic run; the subcommands read "
        "alignments by name:\n";
  } else if (argc > 1 && argv[1][0] != '-') {
    const std::string meant = commands_local::closest(argv[1], commands_local::command_words());
    if (meant.empty()) return;
    text = "flatrank: '" + std::string(argv[1]) + "' is not a subcommand; did you mean '" + meant +
           "'?\n";
  } else {
    return;
  }
  commands_local::classic_guidance =
      text + commands_local::subcommand_list() +
      "Run 'flatrank --help' for more, and 'flatrank SUBCOMMAND --help' for the "
      "options of one.\n";
  atexit(commands_local::print_classic_guidance);
}

int cli_main(int argc, char **argv) {
  CLI::App app(
      "Scores splits of the taxa of a DNA alignment by the SVD score of their flattening "
      "matrices.",
      "flatrank");
  app.footer(commands_local::classic_forms);
  std::vector<command_run> runs;
  commands_local::set_up_parser(&app, &runs);
  if (commands_local::refuse_unknown_option(&app, argc, argv)) return 1;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e); /* help or version */
    return commands_local::refuse_command_line(argc, argv, e);
  }
  run_set_command_line(argc, argv);
  for (int i = 0; i < commands_local::command_count; i++)
    if (app.got_subcommand(commands_local::commands[i].word)) {
      run_set_command(commands_local::commands[i].word);
      try {
        return runs[(size_t)i]();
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
