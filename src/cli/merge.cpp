/* flatrank merge: the tables of the pieces of one score or windows run,
 * cut by --part or --region, joined into the tables of the whole run. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "edge_margins.h"
#include "io.h"
#include "outputs.h"
#include "pieces.h"
#include "run.h"
#include "runlog.h"
#include "window_summary.h"

/* This file's own names, apart from those of the other files of the
 * subcommands, which are compiled with it as one unit. */
namespace merge_command {

struct options {
  std::vector<std::string> pieces;
  std::string prefix = "flatrank";
  bool force = false;
};

static int run_merge_command(const struct options *opt);

}  // namespace merge_command

command_run add_merge_command(CLI::App *root) {
  const auto opt = std::make_shared<merge_command::options>();
  CLI::App *sub = root->add_subcommand(
      "merge",
      "Join the tables of the pieces of one score (--part) or windows (--region) run; writes "
      "P.scores.tsv, P.log and, for windows, P.splits.tsv.");
  sub->add_option("PIECE", opt->pieces,
                  "each piece: the prefix of its outputs, or any of its files (P.scores.tsv, "
                  "P.log, ...)")
      ->required();
  add_output_options(sub, &opt->prefix, &opt->force);
  return [opt]() { return merge_command::run_merge_command(opt.get()); };
}

namespace merge_command {

struct log_line {
  std::string key, value;
};

/* One piece: its log, its table's header and rows (each with its line
 * end), and the items of the whole run that it holds, [begin, end). */
struct piece {
  std::string prefix;
  std::vector<log_line> log;
  std::string header;
  std::vector<std::string> rows;
  std::string splits_table; /* windows only */
  long begin, end;
};

static std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) run_fail("%s: %s", path.c_str(), strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/* A log holds one digest of each thing: a second line of one (an edited
 * table's digest put before the run's own, say) is refused, not read
 * first-wins. */
static void check_single_digest(const std::string &path, const std::string &key, long line,
                                std::map<std::string, long> *digest_lines) {
  static const std::string suffix = " digest";
  if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix))
    return;
  const auto seen = digest_lines->emplace(key, line);
  if (!seen.second)
    run_fail("%s: line %ld: a second '%s' line (the first is line %ld); a log holds one", path.c_str(),
             line, key.c_str(), seen.first->second);
}

static std::vector<log_line> read_log(const std::string &path) {
  std::istringstream in(read_text(path));
  std::vector<log_line> log;
  std::map<std::string, long> digest_lines;
  std::string line;
  for (long number = 1; std::getline(in, line); number++) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos)
      run_fail("%s: line '%s' is not 'name: value'", path.c_str(), line.c_str());
    log.push_back({line.substr(0, colon), line.substr(colon + 2)});
    check_single_digest(path, log.back().key, number, &digest_lines);
  }
  return log;
}

static const std::string *log_value(const struct piece *p, const char *key) {
  for (const log_line &l : p->log)
    if (l.key == key) return &l.value;
  return nullptr;
}

/* A number of the log; ends the run when it is missing or not a number. */
static long log_number(const struct piece *p, const char *key) {
  const std::string *v = log_value(p, key);
  char *end = nullptr;
  const long n = v ? strtol(v->c_str(), &end, 10) : 0;
  if (!v || v->empty() || *end) run_fail("%s.log: no number for '%s'", p->prefix.c_str(), key);
  return n;
}

/* The files of a piece, by what follows its prefix; a piece may be named
 * by any of them. */
static const char *const piece_suffixes[] = {".scores.tsv", ".log", ".splits.tsv", ".scored.nwk"};

static bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

static bool ends_with(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

/* The prefix of the piece that arg names: arg itself when its log exists,
 * else arg without the suffix of one of a piece's files.  A name that is
 * neither is kept, and its missing log reported. */
static std::string piece_prefix(const std::string &arg) {
  if (file_exists(arg + ".log")) return arg;
  for (const char *suffix : piece_suffixes) {
    if (!ends_with(arg, suffix) || arg.size() == strlen(suffix)) continue;
    const std::string prefix = arg.substr(0, arg.size() - strlen(suffix));
    if (file_exists(prefix + ".log")) return prefix;
  }
  return arg;
}

/* A table as its piece's run wrote it: the log holds the digest of its
 * bytes, so that a table changed after the run is not taken. */
static void check_digest(const struct piece *p, const char *suffix, const std::string &text) {
  const std::string key = output_digest_key(suffix);
  const std::string *recorded = log_value(p, key.c_str());
  if (!recorded)
    run_fail("%s.log records no '%s': it is not the log of a piece that this flatrank wrote",
             p->prefix.c_str(), key.c_str());
  char digest[32];
  snprintf(digest, sizeof digest, "%016llx",
           output_digest(OUTPUT_DIGEST_START, text.data(), text.size()));
  if (*recorded != digest)
    run_fail("%s%s does not match its log: it was changed after its run (%s.log records %s '%s', "
             "the file has '%s')",
             p->prefix.c_str(), suffix, p->prefix.c_str(), key.c_str(), recorded->c_str(), digest);
}

/* Columns of text: the taxa of a split, a split's role, an edge's winner;
 * every other cell is a number or NA. */
static bool text_column(const std::string &name) {
  return name == "taxa" || name == "role" || name == "winner" || ends_with(name, ":winner") ||
         name == "robust_winner" || ends_with(name, QUARTET_WINNER_SUFFIX) ||
         name == "chrom" || name == "locus";
}

/* A decimal number as the tables print them: [-]digits[.digits][e[+-]digits]. */
static bool number_cell(const std::string &cell) {
  size_t i = cell[0] == '-' ? 1 : 0;
  const size_t digits = i;
  while (i < cell.size() && isdigit((unsigned char)cell[i])) i++;
  if (i == digits) return false;
  if (i < cell.size() && cell[i] == '.') {
    const size_t fraction = ++i;
    while (i < cell.size() && isdigit((unsigned char)cell[i])) i++;
    if (i == fraction) return false;
  }
  if (i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
    i++;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) i++;
    const size_t exponent = i;
    while (i < cell.size() && isdigit((unsigned char)cell[i])) i++;
    if (i == exponent) return false;
  }
  return i == cell.size();
}

/* Every row has a cell for each column of the header, of its column's
 * kind. */
static void check_cells(const struct piece *p, const std::string &path) {
  const std::vector<std::string> columns = table_cells(p->header);
  for (size_t r = 0; r < p->rows.size(); r++) {
    const std::vector<std::string> cells = table_cells(p->rows[r]);
    if (cells.size() != columns.size())
      run_fail("%s: row %zu has %zu cells, but the header has %zu", path.c_str(), r + 1,
               cells.size(), columns.size());
    for (size_t c = 0; c < cells.size(); c++)
      if (!text_column(columns[c]) && cells[c] != "NA" && !number_cell(cells[c]))
        run_fail("%s: row %zu: '%s' in column '%s' is neither a number nor NA", path.c_str(),
                 r + 1, cells[c].c_str(), columns[c].c_str());
  }
}

static void read_table(struct piece *p) {
  const std::string path = p->prefix + ".scores.tsv";
  const std::string text = read_text(path);
  check_digest(p, ".scores.tsv", text);
  size_t at = text.find('\n');
  if (at == std::string::npos) run_fail("%s: no header line", path.c_str());
  p->header = text.substr(0, at + 1);
  for (size_t from = at + 1; from < text.size(); from = at + 1) {
    at = text.find('\n', from);
    if (at == std::string::npos) run_fail("%s: the last line is cut short", path.c_str());
    p->rows.push_back(text.substr(from, at + 1 - from));
  }
  check_cells(p, path);
}

/* The number in the first cell of a row. */
static long first_cell(const std::string &row) { return strtol(row.c_str(), nullptr, 10); }

/* Lines of a piece's log that tell the piece, the machine or the results
 * rather than the run that it is a piece of. */
static bool output_digest_line(const std::string &key) {
  for (const char *suffix : piece_suffixes)
    if (key == output_digest_key(suffix)) return true;
  return false;
}

/* Pieces that each read a region of a genome file: what their logs say of
 * the alignment is of their own region. */
static bool genome_pieces;

/* The lines of a genome piece's log that tell its own region's sites (the
 * regions read overlap by a window, so they do not add up). */
static bool region_line(const std::string &key) {
  static const char *const keys[] = {"alignment digest",
                                     "sites",
                                     "gap-free sites",
                                     "sites dropped for gaps or undetermined bases",
                                     "gap-free sites with ambiguity codes",
                                     "taxa with gaps or undetermined bases",
                                     "chromosomes",
                                     "warning",
                                     "sites in no window"};
  for (const char *k : keys)
    if (key == k) return true;
  return key.compare(0, 4, "VCF ") == 0 || key.compare(0, 4, "MAF ") == 0;
}

static bool piece_line(const std::string &key) {
  if (output_digest_line(key)) return true;
  if (genome_pieces && region_line(key)) return true;
  static const char *const keys[] = {"command",
                                     "prefix",
                                     "threads",
                                     "time",
                                     "region",
                                     "part",
                                     "windows",
                                     "windows scored",
                                     "scores",
                                     "bootstrap shift",
                                     "scores from the exact path",
                                     "scores on an unverified solve"};
  for (const char *k : keys)
    if (key == k) return true;
  return false;
}

static std::vector<log_line> run_settings(const struct piece *p) {
  std::vector<log_line> kept;
  for (const log_line &l : p->log)
    if (!piece_line(l.key) && !is_window_summary_line(l.key, l.value)) kept.push_back(l);
  return kept;
}

/* Every piece is of the same run: the same settings, alignment and split
 * columns (a windows run's P.splits.tsv is read here). */
static void check_same_run(std::vector<piece> *all, bool windows) {
  std::vector<piece> &pieces = *all;
  const std::vector<log_line> first = run_settings(&pieces[0]);
  for (size_t i = 1; i < pieces.size(); i++) {
    const std::vector<log_line> other = run_settings(&pieces[i]);
    for (size_t k = 0; k < first.size() || k < other.size(); k++) {
      const bool both = k < first.size() && k < other.size();
      if (both && first[k].key == other[k].key && first[k].value == other[k].value) continue;
      const std::string key = k < first.size() ? first[k].key : other[k].key;
      run_fail("pieces %s and %s are not of one run: they differ in '%s' ('%s' and '%s')",
               pieces[0].prefix.c_str(), pieces[i].prefix.c_str(), key.c_str(),
               k < first.size() ? first[k].value.c_str() : "",
               both && other[k].key == key ? other[k].value.c_str() : "");
    }
  }
  if (windows)
    for (piece &p : pieces) {
      p.splits_table = read_text(p.prefix + ".splits.tsv");
      check_digest(&p, ".splits.tsv", p.splits_table);
    }
  for (size_t i = 1; i < pieces.size(); i++) {
    if (pieces[i].header != pieces[0].header || pieces[i].splits_table != pieces[0].splits_table)
      run_fail("pieces %s and %s are not of one run: their split columns differ",
               pieces[0].prefix.c_str(), pieces[i].prefix.c_str());
  }
}

/* How the items of a run are named in messages. */
struct item_kind {
  bool windows;
  long step;
};

static std::string items_text(const struct item_kind *k, long first, long last) {
  char text[96];
  if (k->windows)
    snprintf(text, sizeof text,
             first == last ? "the window at site %ld" : "the windows at sites %ld to %ld",
             first * k->step + 1, last * k->step + 1);
  else
    snprintf(text, sizeof text, first == last ? "split %ld" : "splits %ld to %ld", first + 1,
             last + 1);
  return text;
}

/* Each piece's rows are the items it should hold, numbered as expected. */
static void check_rows(const struct piece *p, const struct item_kind *k) {
  if ((long)p->rows.size() != p->end - p->begin)
    run_fail("%s.scores.tsv holds %zu rows, but its piece holds %ld", p->prefix.c_str(),
             p->rows.size(), p->end - p->begin);
  for (long i = p->begin; i < p->end; i++) {
    const long want = k->windows ? i * k->step + 1 : i + 1;
    if (first_cell(p->rows[(size_t)(i - p->begin)]) != want)
      run_fail("%s.scores.tsv: row %ld is not %s", p->prefix.c_str(), i - p->begin + 1,
               items_text(k, i, i).c_str());
  }
}

/* The pieces, in order, hold every item of the run once. */
static void check_cover(std::vector<piece> *pieces, long items, const struct item_kind *k) {
  std::stable_sort(pieces->begin(), pieces->end(),
                   [](const piece &a, const piece &b) { return a.begin < b.begin; });
  long next = 0;
  const piece *before = nullptr;
  for (const piece &p : *pieces) {
    if (p.begin == p.end) continue;
    if (p.begin < next)
      run_fail("pieces %s and %s both hold %s", before->prefix.c_str(), p.prefix.c_str(),
               items_text(k, p.begin, std::min(next, p.end) - 1).c_str());
    if (p.begin > next) {
      const std::string where = before ? "between pieces " + before->prefix + " and " + p.prefix
                                       : "before piece " + p.prefix;
      run_fail("no piece holds %s (%s)", items_text(k, next, p.begin - 1).c_str(), where.c_str());
    }
    next = p.end;
    before = &p;
  }
  if (next < items)
    run_fail("no piece holds %s%s", items_text(k, next, items - 1).c_str(),
             before ? (" (after piece " + before->prefix + ")").c_str() : "");
}

/* The windows of each piece, from its region; returns the run's windows. */
static long place_windows(std::vector<piece> *pieces, struct item_kind *k) {
  const struct piece *const p0 = &(*pieces)[0];
  k->step = log_number(p0, "step");
  const long windows = (log_number(p0, "sites") - log_number(p0, "window size")) / k->step + 1;
  for (piece &p : *pieces) {
    struct site_range r = {1, windows * k->step};
    const std::string *region = log_value(&p, "region");
    if (region && !parse_region(*region, &r))
      run_fail("%s.log: the region '%s' is not FIRST-LAST", p.prefix.c_str(), region->c_str());
    region_windows(&r, k->step, windows, &p.begin, &p.end);
  }
  return windows;
}

/* The last cell of a row: the chromosome or locus of a window. */
static std::string last_cell(const std::string &row) {
  const std::vector<std::string> cells = table_cells(row);
  return cells.back();
}

/* Windows along chromosomes or loci, whose pieces hold the windows of their
 * regions: the rows, piece after piece as given, must go on along the
 * genome, each sequence in one run and its windows' starts increasing, so
 * that no window is held twice; returns the run's windows. */
static long ordered_windows(const std::vector<piece> &pieces) {
  std::vector<std::string> done;
  std::string sequence;
  long start = 0, items = 0;
  const piece *before = nullptr;
  for (const piece &p : pieces) {
    for (size_t r = 0; r < p.rows.size(); r++) {
      const std::string seq = last_cell(p.rows[r]);
      const long at = first_cell(p.rows[r]);
      if (seq != sequence) {
        if (std::find(done.begin(), done.end(), seq) != done.end())
          run_fail("%s.scores.tsv: row %zu: the windows of %s resume after others; give the "
                   "pieces in the order of the genome",
                   p.prefix.c_str(), r + 1, seq.c_str());
        done.push_back(seq);
        sequence = seq;
      } else if (at <= start) {
        run_fail("pieces %s and %s both hold the window at %s:%ld, or are not in the order of "
                 "the genome",
                 before ? before->prefix.c_str() : p.prefix.c_str(), p.prefix.c_str(),
                 seq.c_str(), at);
      }
      start = at;
      items++;
    }
    before = &p;
  }
  return items;
}

/* A chromosome of the genome as the pieces' logs give it: its name and
 * length (0: unknown). */
struct genome_chromosome {
  std::string name;
  long length;
};

/* "genome chromosomes: chr1 300, chr2 500, chrM" of the logs of pieces
 * read by region; empty when the log has none. */
static std::vector<genome_chromosome> genome_chromosomes(const struct piece *p) {
  std::vector<genome_chromosome> out;
  const std::string *v = log_value(p, "genome chromosomes");
  if (!v) return out;
  std::istringstream in(*v);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t a = item.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    const size_t space = item.find(' ', a);
    const std::string name = item.substr(a, space == std::string::npos ? std::string::npos : space - a);
    out.push_back({name, space == std::string::npos ? 0 : atol(item.c_str() + space + 1)});
  }
  return out;
}

/* The window starts that pieces must hold along a chromosome: every step
 * from 1, the last one the start of the last window that fits within its
 * length (or of the shorter one after it, when the run keeps it). */
struct window_grid {
  long size, step, min_sites;
  bool last_window;
};

static long next_start(const struct window_grid *g, long position) {
  return position <= 1 ? 1 : 1 + (position - 1 + g->step - 1) / g->step * g->step;
}

static long last_start(const struct window_grid *g, long length) {
  if (length < g->size) return g->last_window && length >= g->min_sites ? 1 : 0;
  long start = 1 + (length - g->size) / g->step * g->step;
  const long after = start + g->step;
  if (g->last_window && after <= length && length - after + 1 >= g->min_sites) start = after;
  return start;
}

/* Every chromosome of the genome is in some piece's region and, where its
 * length is known, every window start up to its end lies in one. */
static void check_genome_cover(const std::vector<piece> &pieces) {
  const std::vector<genome_chromosome> genome = genome_chromosomes(&pieces[0]);
  if (genome.empty()) return;
  const std::string *last = log_value(&pieces[0], "last window");
  const struct window_grid g = {log_number(&pieces[0], "window size"),
                                log_number(&pieces[0], "step"),
                                log_number(&pieces[0], "minimum gap-free sites"), last != nullptr};
  for (const genome_chromosome &c : genome) {
    std::vector<std::pair<long, long>> held;
    for (const piece &p : pieces) {
      const std::string *region = log_value(&p, "region");
      char chrom[256];
      long a = 1, b = 0;
      if (region && parse_genome_region(region->c_str(), chrom, sizeof chrom, &a, &b) &&
          c.name == chrom)
        held.push_back({a, b});
    }
    if (held.empty())
      run_fail("no piece holds the windows of chromosome %s, which the pieces' logs name among "
               "the genome's chromosomes",
               c.name.c_str());
    if (c.length == 0) continue;
    std::sort(held.begin(), held.end());
    const long final_start = last_start(&g, c.length);
    long want = 1; /* the next window start that no region has held yet */
    for (const auto &r : held) {
      const long gap_end = std::min(r.first - 1, final_start);
      if (want <= gap_end)
        run_fail("no piece holds the windows of %s at positions %ld to %ld", c.name.c_str(), want,
                 r.first - 1);
      if (r.second >= want) want = r.second == LONG_MAX ? LONG_MAX : next_start(&g, r.second + 1);
    }
    if (want <= final_start)
      run_fail("no piece holds the windows of %s from position %ld to its end (%s is %ld long)",
               c.name.c_str(), want, c.name.c_str(), c.length);
  }
}

/* The splits of each piece, from its part; returns the run's splits. */
static long place_splits(std::vector<piece> *pieces) {
  const struct piece *const p0 = &(*pieces)[0];
  const std::string *part0 = log_value(p0, "part");
  const long splits = part0 ? log_number(p0, "splits of the whole run") : (long)p0->rows.size();
  for (piece &p : *pieces) {
    struct part_choice c = {1, 1};
    const std::string *part = log_value(&p, "part");
    if (part && !parse_part(*part, &c))
      run_fail("%s.log: the part '%s' is not I/N", p.prefix.c_str(), part->c_str());
    struct part_choice c0 = {1, 1};
    if (part0) parse_part(*part0, &c0);
    if (c.count != c0.count)
      run_fail("pieces %s and %s cut the splits into %ld and %ld parts", p0->prefix.c_str(),
               p.prefix.c_str(), c0.count, c.count);
    part_splits(&c, splits, &p.begin, &p.end);
  }
  return splits;
}

static long sum_of(const std::vector<piece> &pieces, const char *key) {
  long sum = 0;
  for (const piece &p : pieces) sum += log_number(&p, key);
  return sum;
}

/* The seconds of a piece's own run, from its log's "time: S s". */
static double piece_time(const struct piece *p) {
  const std::string *v = log_value(p, "time");
  char *end = nullptr;
  const double t = v ? strtod(v->c_str(), &end) : 0;
  if (!v || end == v->c_str() || strcmp(end, " s") != 0)
    run_fail("%s.log: no time of the form 'S s'", p->prefix.c_str());
  return t;
}

/* Each piece's own time and their sum, the time of the whole run; the
 * merge's own time beside them. */
static void log_times(FILE *fp, const std::vector<piece> &pieces) {
  std::string each;
  double sum = 0;
  for (const piece &p : pieces) {
    char text[64];
    snprintf(text, sizeof text, "%.3f s", piece_time(&p));
    each += (each.empty() ? "" : ", ") + p.prefix + " " + text;
    sum += piece_time(&p);
  }
  log_setting(fp, "piece times", each.c_str());
  fprintf(fp, "time: %.3f s\n", sum);
  fprintf(fp, "merge time: %.3f s\n", run_elapsed());
}

/* What the log of a windows run says of its windows, from the joined
 * table. */
static void log_joined_windows(FILE *fp, const std::vector<piece> &pieces) {
  const std::string *min_sites = log_value(&pieces[0], "minimum gap-free sites");
  const std::string *min_variable = log_value(&pieces[0], "minimum variable sites");
  struct table_summary t;
  begin_table_summary(&t, pieces[0].header, pieces[0].splits_table, min_sites ? *min_sites : "0",
                      min_variable ? *min_variable : "0");
  for (const piece &p : pieces)
    for (size_t r = 0; r < p.rows.size(); r++)
      if (!summarise_table_row(&t, p.rows[r]))
        run_fail("%s.scores.tsv: row %zu is not a window of the table", p.prefix.c_str(), r + 1);
  log_window_summary(fp, &t.s);
}

/* The log of the whole run: the pieces' shared lines, the run's totals. */
static void write_merge_log(FILE *fp, const struct options *opt, const std::vector<piece> &pieces,
                            long items, bool windows) {
  log_start(fp);
  for (const log_line &l : pieces[0].log) {
    if (is_window_summary_line(l.key, l.value) || l.key == "bootstrap shift") continue;
    if (l.key == "command" || l.key == "version" || l.key == "time" || l.key == "threads" ||
        l.key == "region" || l.key == "part" || l.key == "splits of the whole run" ||
        output_digest_line(l.key))
      continue;
    if (l.key == "subcommand") {
      log_setting(fp, "subcommand", "merge");
      log_setting(fp, "pieces of", l.value.c_str());
      std::string names;
      for (const piece &p : pieces) names += (names.empty() ? "" : " ") + p.prefix;
      log_setting(fp, "pieces", names.c_str());
    } else if (l.key == "prefix") {
      log_setting(fp, "prefix", opt->prefix.c_str());
    } else if (l.key == "windows") {
      log_setting_int(fp, "windows", items);
    } else if (genome_pieces && region_line(l.key)) {
      continue;
    } else if (piece_line(l.key)) {
      log_setting_int(fp, l.key.c_str(), sum_of(pieces, l.key.c_str()));
    } else {
      log_setting(fp, l.key.c_str(), l.value.c_str());
    }
  }
  if (windows) log_joined_windows(fp, pieces);
  std::vector<std::string> rows;
  for (const piece &p : pieces) rows.insert(rows.end(), p.rows.begin(), p.rows.end());
  log_bootstrap_shift(fp, table_shifts(pieces[0].header, rows));
  log_times(fp, pieces);
}

enum { MERGE_OUT_SCORES, MERGE_OUT_LOG, MERGE_OUT_SPLITS };

static int run_merge_command(const struct options *opt) {
  std::vector<piece> pieces(opt->pieces.size());
  for (size_t i = 0; i < pieces.size(); i++) {
    pieces[i].prefix = piece_prefix(opt->pieces[i]);
    pieces[i].log = read_log(pieces[i].prefix + ".log");
    read_table(&pieces[i]);
  }
  const std::string *kind = log_value(&pieces[0], "subcommand");
  if (!kind || (*kind != "score" && *kind != "windows"))
    run_fail("%s.log is not the log of a score or windows run", pieces[0].prefix.c_str());
  struct item_kind k = {*kind == "windows", 1};
  const bool along = k.windows && log_value(&pieces[0], "windows along");
  struct site_range sites;
  for (const piece &p : pieces) {
    const std::string *region = log_value(&p, "region");
    genome_pieces = genome_pieces || (along && region && !parse_region(*region, &sites));
  }
  check_same_run(&pieces, k.windows);
  long items = 0;
  if (along) {
    items = ordered_windows(pieces);
    if (genome_pieces) check_genome_cover(pieces);
  } else {
    items = k.windows ? place_windows(&pieces, &k) : place_splits(&pieces);
    for (const piece &p : pieces) check_rows(&p, &k);
    check_cover(&pieces, items, &k);
  }

  const char *const suffixes[] = {".scores.tsv", ".log", ".splits.tsv"};
  struct output_file out[3];
  const int outputs = k.windows ? 3 : 2;
  outputs_prepare(out, opt->prefix, suffixes, outputs, opt->force);
  fputs(pieces[0].header.c_str(), out[MERGE_OUT_SCORES].fp);
  for (const piece &p : pieces)
    for (const std::string &row : p.rows) fputs(row.c_str(), out[MERGE_OUT_SCORES].fp);
  if (k.windows) fputs(pieces[0].splits_table.c_str(), out[MERGE_OUT_SPLITS].fp);
  write_merge_log(out[MERGE_OUT_LOG].fp, opt, pieces, items, k.windows);
  outputs_commit(out, outputs);
  return 0;
}

}  // namespace merge_command
