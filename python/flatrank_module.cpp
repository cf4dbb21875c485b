// The Python binding of the C++ interface: it converts arguments and
// results, releases the interpreter lock while the work runs, and turns
// flatrank::Error into flatrank.Error; the package's Python code shapes
// the arguments and the results further.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "flatrank.hpp"

namespace py = pybind11;

namespace {

py::array_t<double> as_array(std::vector<double> values) {
  auto *const held = new std::vector<double>(std::move(values));
  py::capsule owner(held, [](void *p) { delete (std::vector<double> *)p; });
  return py::array_t<double>(held->size(), held->data(), owner);
}

template <class T, class F>
py::array_t<T> column(const std::vector<flatrank::Window> &w, F field) {
  py::array_t<T> out(w.size());
  T *const at = out.mutable_data();
  for (size_t k = 0; k < w.size(); k++) at[k] = field(w[k]);
  return out;
}

py::array_t<double> score(const flatrank::Alignment &aln, const std::vector<flatrank::Split> &splits,
                          int rank, int threads) {
  std::vector<double> scores;
  {
    py::gil_scoped_release unlocked;
    flatrank::ScoreOptions o;
    o.rank = rank;
    o.threads = threads;
    scores = flatrank::score_splits(flatrank::Stretch(aln), splits, o);
  }
  return as_array(std::move(scores));
}

// The window table as columns: start and end (from 1, inclusive), sites,
// constant, and a splits-wide array of scores (NaN where not scored).
py::dict windows(const flatrank::Alignment &aln, const std::vector<flatrank::Split> &splits,
                 int size, int step, int min_sites, int rank, int threads) {
  flatrank::WindowTable t;
  {
    py::gil_scoped_release unlocked;
    flatrank::WindowOptions w;
    w.size = size;
    w.step = step;
    w.min_sites = min_sites;
    flatrank::ScoreOptions o;
    o.rank = rank;
    o.threads = threads;
    t = flatrank::windows(aln, splits, w, o);
  }
  py::dict out;
  const int width = t.size;
  out["start"] = column<long>(t.windows, [](const flatrank::Window &w) { return w.first + 1L; });
  out["end"] = column<long>(t.windows, [width](const flatrank::Window &w) { return (long)w.first + width; });
  out["sites"] = column<long>(t.windows, [](const flatrank::Window &w) { return (long)w.sites; });
  out["constant"] = column<long>(t.windows, [](const flatrank::Window &w) { return (long)w.constant; });
  py::array_t<double> scores = as_array(std::move(t.scores));
  out["scores"] = scores.reshape({(py::ssize_t)t.windows.size(), (py::ssize_t)splits.size()});
  return out;
}

py::tuple tree(const flatrank::Alignment &aln, int bootstrap, std::uint64_t seed, int threads,
               int rank, long quartets) {
  flatrank::TreeResult r;
  {
    py::gil_scoped_release unlocked;
    flatrank::TreeOptions o;
    o.rank = rank;
    o.quartets = quartets;
    o.seed = seed;
    o.bootstrap = bootstrap;
    o.threads = threads;
    r = flatrank::tree(aln, o);
  }
  return py::make_tuple(r.newick, r.support.empty() ? std::vector<double>()
                                                    : std::vector<double>(r.support.begin() + 1,
                                                                          r.support.end()),
                        r.log);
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
      .def("parse_split", &flatrank::Alignment::parse_split);
  m.def("from_sequences",
        [](const std::vector<std::string> &names, const std::vector<std::string> &sequences) {
          py::gil_scoped_release unlocked;
          return flatrank::Alignment::from_sequences(names, sequences);
        });
  m.def("read_alignment", [](const std::string &path, const std::string &region,
                             const std::string &reference, bool haplotypes, bool all_records) {
    py::gil_scoped_release unlocked;
    flatrank::ReadOptions o;
    o.region = region;
    o.reference = reference;
    o.haplotypes = haplotypes;
    o.all_records = all_records;
    return flatrank::read_alignment(std::vector<std::string>{path}, o);
  });
  m.def("score", &score);
  m.def("windows", &windows);
  m.def("tree", &tree);
  m.def("version", &flatrank::version);
}
