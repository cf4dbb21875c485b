// The Python binding of the C++ interface: it converts arguments and
// results, runs each long call off the interpreter's thread while that
// thread turns a signal (Ctrl-C) into the call's cancel flag and reports
// progress, and turns flatrank::Error into flatrank.Error; the package's
// Python code shapes the arguments and the results further.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "flatrank.hpp"

namespace py = pybind11;

namespace {

// How often the interpreter's thread looks for signals and progress while
// a call runs.
constexpr std::chrono::milliseconds POLL(50);

// What a call on its own thread shares with the interpreter's thread.
struct Call {
  std::atomic<bool> cancel{false};
  std::atomic<long> done{0};
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  std::exception_ptr failure;
};

// Runs work(cancel, progress) on a thread of its own, the interpreter's
// lock released; every POLL the interpreter's thread runs the signal
// handlers (a raised KeyboardInterrupt sets the cancel flag, and is raised
// here once the work has stopped) and calls report(done) when the items
// done have grown.
template <class Work>
auto interruptible(const py::object &report, Work work)
    -> decltype(work((const std::atomic<bool> *)nullptr, flatrank::Progress())) {
  using Result = decltype(work((const std::atomic<bool> *)nullptr, flatrank::Progress()));
  Call call;
  std::optional<Result> result;
  const flatrank::Progress progress = [&call](long done) { call.done.store(done); };
  std::thread runner([&]() {
    try {
      result.emplace(work(&call.cancel, progress));
    } catch (...) {
      call.failure = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(call.lock);
    call.finished = true;
    call.ended.notify_all();
  });
  std::unique_ptr<py::error_already_set> raised;
  long shown = 0;
  for (bool finished = false; !finished;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> hold(call.lock);
      finished = call.ended.wait_for(hold, POLL, [&call]() { return call.finished; });
    }
    if (raised) continue;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      const long done = call.done.load();
      if (!report.is_none() && done != shown) report(shown = done);
    } catch (py::error_already_set &e) {
      raised.reset(new py::error_already_set(std::move(e)));
      call.cancel.store(true);
    }
  }
  {
    py::gil_scoped_release unlocked;
    runner.join();
  }
  if (raised) throw std::move(*raised);
  if (call.failure) std::rethrow_exception(call.failure);
  if (!report.is_none() && call.done.load() != shown) report(call.done.load());
  return std::move(*result);
}

// A call that reads or builds, with the interpreter's lock released.
template <class F>
auto unlocked(F f) -> decltype(f()) {
  py::gil_scoped_release released;
  return f();
}

// A vector handed to NumPy without a copy.
template <class T>
py::array_t<T> as_array(std::vector<T> values) {
  auto *const held = new std::vector<T>(std::move(values));
  py::capsule owner(held, [](void *p) { delete (std::vector<T> *)p; });
  return py::array_t<T>(held->size(), held->data(), owner);
}

template <class T, class Row, class F>
py::array_t<T> column(const std::vector<Row> &rows, F field) {
  py::array_t<T> out(rows.size());
  T *const at = out.mutable_data();
  for (size_t k = 0; k < rows.size(); k++) at[k] = field(rows[k]);
  return out;
}

flatrank::ScoreOptions score_options(int rank, int threads, const std::atomic<bool> *cancel,
                                     const flatrank::Progress &progress) {
  flatrank::ScoreOptions o;
  o.rank = rank;
  o.threads = threads;
  o.cancel = cancel;
  o.progress = progress;
  return o;
}

// A split set from its three columns.
flatrank::SplitSet split_set(const std::vector<flatrank::Split> &splits,
                             const std::vector<int> &edge, const std::vector<int> &role) {
  flatrank::SplitSet set;
  set.splits = splits;
  set.edge = edge;
  for (const int r : role) set.role.push_back((flatrank::SplitRole)r);
  if (set.edge.size() != splits.size() || set.role.size() != splits.size())
    throw flatrank::Error("a split set needs an edge and a role for every split");
  return set;
}

py::dict set_columns(const flatrank::SplitSet &set) {
  py::dict out;
  out["splits"] = set.splits;
  out["edge"] = set.edge;
  std::vector<int> role;
  for (const flatrank::SplitRole r : set.role) role.push_back((int)r);
  out["role"] = role;
  return out;
}

flatrank::BootstrapOptions bootstrap_options(int replicates, std::uint64_t seed, long block,
                                             const std::vector<int> &site_locus) {
  flatrank::BootstrapOptions b;
  b.replicates = replicates;
  b.seed = seed;
  b.block = block;
  b.site_locus = site_locus;
  return b;
}

// Each outcome's margin (NaN where there is none) and winner's name.
void outcome_columns(const std::vector<flatrank::EdgeOutcome> &outcome, py::dict *out) {
  (*out)["margin"] = column<double>(outcome, [](const flatrank::EdgeOutcome &o) {
    return o.winner == flatrank::Winner::na ? NAN : o.margin;
  });
  py::list winner;
  for (const flatrank::EdgeOutcome &o : outcome) winner.append(flatrank::winner_name(o.winner));
  (*out)["winner"] = winner;
}

void summary_columns(const std::vector<flatrank::ReplicateSummary> &s, py::dict *out) {
  using R = flatrank::ReplicateSummary;
  (*out)["boot_mean"] = column<double>(s, [](const R &r) { return r.mean; });
  (*out)["boot_sd"] = column<double>(s, [](const R &r) { return r.sd; });
  (*out)["boot_low"] = column<double>(s, [](const R &r) { return r.low; });
  (*out)["boot_high"] = column<double>(s, [](const R &r) { return r.high; });
  (*out)["boot_shift"] = column<double>(s, [](const R &r) { return r.shift; });
}

py::array_t<double> score(const flatrank::Alignment &aln, const std::vector<flatrank::Split> &splits,
                          int rank, int threads, const py::object &report) {
  return as_array(interruptible(report, [&](const std::atomic<bool> *cancel,
                                            const flatrank::Progress &progress) {
    return flatrank::score_splits(flatrank::Stretch(aln), splits,
                                  score_options(rank, threads, cancel, progress));
  }));
}

// The quartets around each edge of set with interchanges on each range of
// sites (ranges x edges), and the position in set of each such edge's
// tree split.
std::vector<flatrank::EdgeQuartets> quartets_around(const flatrank::Alignment &aln,
                                                    const flatrank::SplitSet &set,
                                                    const std::vector<flatrank::SiteRange> &ranges,
                                                    int threads, std::vector<int> *tree) {
  for (const flatrank::EdgePlaces &e : flatrank::edge_splits(set))
    if (e.alternatives == 2) tree->push_back(e.tree);
  flatrank::EdgeQuartetOptions o;
  o.threads = threads;
  return unlocked([&]() {
    return flatrank::edge_quartets(aln, ranges, flatrank::edges_with_interchanges(set), o);
  });
}

// The quartets' columns: their tree splits' positions ("quartet_tree"),
// the shares q1, q2, q3 (ranges x edges x 3), the quartets with a site and
// the winner they name (ranges x edges).
void quartet_columns(const std::vector<flatrank::EdgeQuartets> &q, const std::vector<int> &tree,
                     py::dict *out) {
  std::vector<double> share;
  std::vector<long> quartets;
  py::list winner;
  for (const flatrank::EdgeQuartets &x : q) {
    share.insert(share.end(), x.share, x.share + 3);
    quartets.push_back(x.quartets);
    winner.append(flatrank::winner_name(flatrank::quartet_winner(x)));
  }
  const py::ssize_t cols = (py::ssize_t)tree.size(), rows = cols ? (py::ssize_t)q.size() / cols : 0;
  (*out)["quartet_tree"] = tree;
  (*out)["share"] = as_array(std::move(share)).reshape({rows, cols, (py::ssize_t)3});
  (*out)["quartets"] = as_array(std::move(quartets)).reshape({rows, cols});
  (*out)["quartet_winner"] = winner;
}

// flatrank score's columns for a split set: score, margin and winner,
// with bootstrap each split's summary and support, with robust the
// quartets around each edge; and the verdict on its edges.
py::dict score_set(const flatrank::Alignment &aln, const std::vector<flatrank::Split> &splits,
                   const std::vector<int> &edge, const std::vector<int> &role, int rank, int threads,
                   int replicates, std::uint64_t seed, long block,
                   const std::vector<int> &site_locus, bool robust, const py::object &report) {
  const flatrank::SplitSet set = split_set(splits, edge, role);
  const flatrank::BootstrapOptions b = bootstrap_options(replicates, seed, block, site_locus);
  flatrank::SplitScores r = interruptible(report, [&](const std::atomic<bool> *cancel,
                                                      const flatrank::Progress &progress) {
    const flatrank::Stretch whole(aln, 0, aln.sites(), b.replicates > 0 && (b.block > 1 || !b.site_locus.empty()));
    return flatrank::score_split_set(whole, set, b, score_options(rank, threads, cancel, progress));
  });
  py::dict out;
  std::vector<const flatrank::EdgeQuartets *> around(splits.size(), nullptr);
  std::vector<flatrank::EdgeQuartets> q;
  if (robust) {
    std::vector<int> tree;
    q = quartets_around(aln, set, {flatrank::SiteRange{0, aln.sites()}}, threads, &tree);
    for (size_t i = 0; i < tree.size(); i++) {
      around[(size_t)tree[i]] = &q[i];
      r.outcome[(size_t)tree[i]].quartets = flatrank::quartet_winner(q[i]);
    }
    quartet_columns(q, tree, &out);
  }
  int edges = 0;
  const std::vector<flatrank::ContradictedEdge> contradicted =
      flatrank::contradicted_in_scores(set, aln.names(), r, around, &edges);
  out["verdict"] = flatrank::verdict_text(contradicted, edges);
  out["contradicted"] = contradicted.size();
  out["score"] = as_array(std::move(r.score));
  outcome_columns(r.outcome, &out);
  if (replicates > 0) {
    summary_columns(r.summary, &out);
    out["support"] = as_array(std::move(r.support));
  }
  out["exact"] = r.counts.exact;
  out["unverified"] = r.counts.unverified;
  return out;
}

// The window table as columns: start and end (their first and last site,
// or position on their chromosome, from 1), sites, constant, scores
// (windows x splits, NaN where not scored), the sequence of each window
// (its chromosome or locus, in a layout of sequences) and, for a split
// set, margins and winners (windows x splits), with bootstrap each
// window's low and high ends and supports (windows x splits), with robust
// the quartets around each edge in each scored window; the warning on
// thin windows and the verdict on the edges.  The windows are those whose
// start lies in first .. last (on chrom unless empty).
py::dict windows(const flatrank::Alignment &aln, const std::vector<flatrank::Split> &splits,
                 const std::vector<int> &edge, const std::vector<int> &role, int layout,
                 const std::string &loci, int size, int step, bool last_window, int min_sites,
                 int min_variable, bool na_below, const std::string &chrom, long first, long last,
                 int rank, int threads, int replicates, std::uint64_t seed, long block,
                 bool robust, const py::object &report_windows) {
  const flatrank::SplitSet set = split_set(splits, edge, role);
  flatrank::WindowOptions w;
  w.layout = (flatrank::WindowLayout)layout;
  if (!loci.empty()) w.loci = flatrank::partition_loci(loci, aln.sites());
  w.size = size;
  w.step = step;
  w.last_window = last_window;
  w.min_sites = min_sites;
  w.min_variable = na_below ? min_variable : 0;
  w.bootstrap = bootstrap_options(replicates, seed, block, {});
  flatrank::select_windows(aln, chrom, first, last, &w);
  const py::object report = report_windows.is_none()
                                ? report_windows
                                : report_windows(w.windows).cast<py::object>();
  flatrank::WindowTable t = interruptible(report, [&](const std::atomic<bool> *cancel,
                                                      const flatrank::Progress &progress) {
    return flatrank::windows(aln, set, w, score_options(rank, threads, cancel, progress));
  });
  py::dict out;
  using W = flatrank::Window;
  out["start"] = column<long>(t.windows, [](const W &x) { return x.start; });
  out["end"] = column<long>(t.windows, [](const W &x) { return x.end; });
  out["sites"] = column<long>(t.windows, [](const W &x) { return (long)x.sites; });
  out["constant"] = column<long>(t.windows, [](const W &x) { return (long)x.constant; });
  out["scored"] = column<bool>(t.windows, [](const W &x) { return x.scored; });
  std::vector<std::string> sequence;
  for (const W &x : t.windows)
    sequence.push_back(x.sequence >= 0 ? t.sequences[(size_t)x.sequence] : std::string());
  out["sequence"] = sequence;
  const py::ssize_t rows = (py::ssize_t)t.windows.size(), cols = (py::ssize_t)splits.size();
  out["scores"] = as_array(std::move(t.scores)).reshape({rows, cols});
  py::dict edges;
  outcome_columns(t.outcome, &edges);
  out["margin"] = edges["margin"].cast<py::array_t<double>>().reshape({rows, cols});
  out["winner"] = edges["winner"];
  out["min_sites"] = t.min_sites;
  if (replicates > 0) {
    std::vector<double> low, high, shift;
    for (size_t k = 0; k < t.windows.size(); k++)
      for (size_t i = 0; i < splits.size(); i++) {
        const bool scored = t.windows[k].scored;
        low.push_back(scored ? t.bootstrap[k].summary[i].low : NAN);
        high.push_back(scored ? t.bootstrap[k].summary[i].high : NAN);
        shift.push_back(scored ? t.bootstrap[k].summary[i].shift : NAN);
      }
    out["boot_low"] = as_array(std::move(low)).reshape({rows, cols});
    out["boot_high"] = as_array(std::move(high)).reshape({rows, cols});
    out["boot_shift"] = as_array(std::move(shift)).reshape({rows, cols});
    out["support"] = as_array(std::move(t.support)).reshape({rows, cols});
  }
  std::vector<flatrank::EdgeQuartets> q;
  if (robust) {
    std::vector<flatrank::SiteRange> ranges;
    for (const W &x : t.windows) ranges.push_back({x.first, x.scored ? x.length : 0});
    std::vector<int> tree;
    q = quartets_around(aln, set, ranges, threads, &tree);
    quartet_columns(q, tree, &out);
  }
  flatrank::ThinWindows thin;
  thin.min_variable = min_variable;
  thin.na_below = na_below;
  thin.min_sites = t.min_sites;
  flatrank::count_thin_windows(&thin, t, w.layout == flatrank::WindowLayout::chromosomes);
  out["thin_warning"] = flatrank::thin_windows_warning(thin, "min_variable");
  const std::vector<flatrank::EdgeTally> tallies = flatrank::window_tallies(set, aln.names(), t, q);
  const std::vector<flatrank::ContradictedEdge> contradicted =
      flatrank::contradicted_in_windows(tallies);
  out["verdict"] = tallies.empty() ? "" : flatrank::verdict_text(contradicted, (int)tallies.size());
  out["contradicted"] = contradicted.size();
  out["exact"] = t.counts.exact;
  out["unverified"] = t.counts.unverified;
  return out;
}

// A built tree and its check on the whole alignment.
struct BuiltTree {
  flatrank::TreeResult r;
  flatrank::TreeCheck check;
};

// The tree with the program's log lines and verdict on it: "settings"
// (subcommand to threads), "check" (the margins of its edges), "verdict"
// (with the note on short alignments), and the number of edges
// contradicted.
py::dict tree(const flatrank::Alignment &aln, bool robust, int rank, bool scaled, bool z_weight,
              long quartets, bool local, bool all, std::uint64_t seed, int starts,
              int replicates, bool every_replicate, long block,
              const std::vector<int> &site_locus, const std::vector<int> &species_of,
              const std::vector<std::string> &species_names, int threads,
              const std::string &loci, int loci_count, const std::string &species,
              const py::object &report) {
  flatrank::TreeOptions o;
  o.statistic = robust ? flatrank::Statistic::robust : flatrank::Statistic::svd;
  o.rank = rank;
  o.scaled = scaled;
  o.weight = z_weight ? flatrank::QuartetWeight::z : flatrank::QuartetWeight::power;
  o.quartets = quartets;
  o.local = local;
  o.all = all;
  o.seed = seed;
  o.starts = starts;
  o.bootstrap = replicates;
  o.every_replicate = every_replicate;
  o.block = block;
  o.site_locus = site_locus;
  o.species_of = species_of;
  o.species_names = species_names;
  o.threads = threads;
  BuiltTree b = interruptible(report, [&](const std::atomic<bool> *cancel,
                                          const flatrank::Progress &progress) {
    std::atomic<long> trees{0};
    flatrank::TreeOptions run = o;
    run.cancel = cancel;
    run.tree_done = [&trees, &progress]() { progress(++trees); };
    BuiltTree built;
    built.r = flatrank::tree(aln, run);
    built.check = flatrank::check_tree(aln, built.r, species_of, threads, cancel);
    return built;
  });
  const flatrank::TreeResult &r = b.r;
  const std::string note = flatrank::short_alignment_note(r.median_sites);
  py::dict out;
  out["tree"] = r.as_tree();
  out["newick"] = r.newick;
  out["support"] = r.support;
  out["log"] = r.log;
  flatrank::TreeInputs inputs;
  inputs.loci = loci;
  inputs.loci_count = loci_count;
  inputs.species = species;
  inputs.species_count = (int)species_names.size();
  out["settings"] = flatrank::tree_settings_log(o, inputs);
  out["check"] = b.check.log;
  out["verdict"] = flatrank::verdict_text(b.check.contradicted, r.edges) + note;
  out["contradicted"] = b.check.contradicted.size();
  out["note"] = !note.empty();
  out["sites"] = r.sites;
  out["quartets_possible"] = r.quartets_possible;
  out["quartets_used"] = r.quartets_used;
  out["sampled"] = r.sampled;
  out["local"] = r.local;
  out["agreeing_weight"] = r.agreeing_weight;
  out["agreeing_share"] = r.agreeing_share;
  out["interchanges"] = r.interchanges;
  return out;
}

// The alignment's log lines (named by path, none where it is empty) and
// the warnings on its sites, as the program gives them after its path.
py::dict alignment_checks(const flatrank::Alignment &aln, const std::string &path) {
  const flatrank::SiteCounts counts = unlocked([&]() { return aln.site_counts(); });
  py::list warnings;
  for (const std::string &w : {flatrank::dropped_sites_warning(aln, counts),
                               flatrank::variant_sites_warning(aln)})
    if (!w.empty()) warnings.append(w);
  py::dict out;
  out["log"] = flatrank::alignment_log(aln, counts, path);
  out["warnings"] = warnings;
  out["gap_free"] = counts.gap_free;
  return out;
}

// The alignment's codes as a taxa x sites array of its own.
py::array_t<std::uint8_t> codes(const flatrank::Alignment &aln) {
  py::array_t<std::uint8_t> out({(py::ssize_t)aln.taxa(), (py::ssize_t)aln.sites()});
  std::uint8_t *const at = out.mutable_data();
  for (int t = 0; t < aln.taxa(); t++)
    std::copy(aln.row(t), aln.row(t) + aln.sites(), at + (size_t)t * (size_t)aln.sites());
  return out;
}


}  // namespace

PYBIND11_MODULE(_flatrank, m) {
  m.doc() = "The compiled core of the flatrank package; use the package, not this module.";
  py::register_exception<flatrank::Error>(m, "Error", PyExc_ValueError);
  py::class_<flatrank::Alignment>(m, "Alignment")
      .def_property_readonly("taxa", &flatrank::Alignment::taxa)
      .def_property_readonly("sites", &flatrank::Alignment::sites)
      .def_property_readonly("names", &flatrank::Alignment::names)
      .def_property_readonly("format", &flatrank::Alignment::format)
      .def("taxon", &flatrank::Alignment::taxon)
      .def("parse_split", &flatrank::Alignment::parse_split)
      .def("codes", &codes)
      .def_property_readonly("has_loci", [](const flatrank::Alignment &a) { return !a.loci().empty(); })
      .def("view", [](const flatrank::Alignment &a, const std::vector<int> &taxa, int first,
                      int length) { return a.subset(taxa, first, length); })
      .def("copy", [](const flatrank::Alignment &a, const std::vector<int> &taxa,
                      const std::vector<int> &sites) {
        return unlocked([&]() { return a.subset(taxa, sites); });
      });
  py::class_<flatrank::Tree>(m, "TreeRecord")
      .def_property_readonly("nodes", [](const flatrank::Tree &t) {
        py::list out;
        for (const flatrank::TreeNode &n : t.nodes)
          out.append(py::make_tuple(n.parent, n.first_child, n.next_sibling, n.taxon, n.edge,
                                    n.has_length ? py::object(py::float_(n.length)) : py::none()));
        return out;
      });
  m.def("from_sequences",
        [](const std::vector<std::string> &names, const std::vector<std::string> &sequences) {
          return unlocked([&]() { return flatrank::Alignment::from_sequences(names, sequences); });
        });
  m.def("read_alignment", [](const std::vector<std::string> &paths, bool full_names,
                             const std::string &region,
                             const std::string &reference, bool haplotypes, bool all_records,
                             bool empty_region) {
    flatrank::ReadOptions o;
    o.names = full_names ? flatrank::FastaNames::whole_line : flatrank::FastaNames::first_word;
    o.region = region;
    o.reference = reference;
    o.haplotypes = haplotypes;
    o.all_records = all_records;
    o.empty_region = empty_region;
    return unlocked([&]() { return flatrank::read_alignment(paths, o); });
  });
  m.def("score", &score);
  m.def("score_set", &score_set);
  m.def("windows", &windows);
  m.def("tree", &tree);
  m.def("alignment_checks", &alignment_checks);
  m.def("file_loci", [](const flatrank::Alignment &a) {
    return py::make_tuple(flatrank::file_loci(a), (int)a.loci().names.size());
  });
  m.def("single_locus_warning", [](const std::string &label, int replicates, int loci, bool trees) {
    return flatrank::single_locus_warning(
        label, replicates, loci, trees ? flatrank::Replicated::trees : flatrank::Replicated::splits);
  });
  m.def("unrooted_outgroup_warning", &flatrank::unrooted_outgroup_warning);
  m.def("split_texts", [](const std::vector<flatrank::Split> &splits,
                          const std::vector<std::string> &names) {
    std::vector<std::string> out;
    for (const flatrank::Split &split : splits) out.push_back(flatrank::split_text(split, names));
    return out;
  });
  m.attr("THIN_WINDOW_VARIABLE_SITES") = flatrank::THIN_WINDOW_VARIABLE_SITES;
  m.def("size_layout", [](const flatrank::Alignment &a) { return (int)flatrank::size_layout(a); });
  m.def("parse_genome_region", [](const std::string &text) {
    const flatrank::GenomeRegion r = flatrank::parse_genome_region(text);
    return py::make_tuple(r.chrom, r.start, r.end);
  });
  m.def("all_splits", [](int taxa) { return set_columns(flatrank::all_splits(taxa)); });
  m.def("part_splits", [](long index, long parts, long count) {
    const flatrank::SplitRange r = flatrank::part_splits(index, parts, count);
    return py::make_tuple(r.begin, r.end);
  });
  m.def("read_tree", [](const std::string &path, const std::vector<std::string> &names, bool strict) {
    std::vector<int> kept;
    flatrank::Tree t = flatrank::read_tree(path, names, strict ? nullptr : &kept);
    if (strict)
      for (int k = 0; k < (int)names.size(); k++) kept.push_back(k);
    return py::make_tuple(std::move(t), kept);
  });
  m.def("parse_tree", &flatrank::parse_tree);
  m.def("tree_splits", [](const flatrank::Tree &t, const std::vector<std::string> &names, bool nni,
                          const std::string &where) {
    return set_columns(flatrank::tree_splits(t, names, nni, where));
  });
  m.def("newick", &flatrank::newick);
  m.def("rooted_tree", &flatrank::rooted_tree);
  m.def("read_loci", [](const std::string &path, int sites) {
    const flatrank::Loci l = flatrank::read_loci(path, sites);
    return py::make_tuple(l.names, l.site_locus);
  });
  m.def("read_species", [](const std::string &path, const std::vector<std::string> &taxa) {
    const flatrank::Species s = flatrank::read_species(path, taxa);
    return py::make_tuple(s.names, s.species_of);
  });
  m.def("split_replicates_refused", &flatrank::split_replicates_refused);
  m.def("tree_replicates_refused", &flatrank::tree_replicates_refused);
  m.def("version", &flatrank::version);
}
