// The lines of a run's log that say what went in: the alignment read, its
// loci, and the settings of a tree.
#include <stdio.h>

#include "api_internal.h"

namespace flatrank {

static std::string setting(const std::string &name, const std::string &value) {
  return name + ": " + value + "\n";
}

static std::string setting(const std::string &name, long value) {
  return setting(name, std::to_string(value));
}

std::string loci_log(const std::string &source, int count) {
  if (count == 0) return "";
  return setting("loci", source.empty() ? "the alignment's files, each file a locus" : source) +
         setting("loci read", count);
}

// "auto", "all", "local", or the count of quartets drawn.
static std::string quartets_text(const TreeOptions &o) {
  if (o.local) return "local";
  if (o.all) return "all";
  return o.quartets == 0 ? "auto" : std::to_string(o.quartets);
}

// The quartets of individuals that all species quartets pool: the sum
// over every four species of the product of their sizes (a quartet of
// species pools one quartet of individuals per choice of one from each).
static double pooled_quartets(const TreeOptions &o) {
  std::vector<double> size(o.species_names.size(), 0.0);
  for (const int s : o.species_of) size[(size_t)s] += 1.0;
  double e[5] = {1.0, 0.0, 0.0, 0.0, 0.0};  // e[k]: sums of products of k sizes
  for (const double n : size)
    for (int k = 4; k >= 1; k--) e[k] += e[k - 1] * n;
  return e[4];
}

std::string species_pooling(const TreeOptions &o) {
  const long species = (long)o.species_names.size();
  if (species < 4) return "";
  char text[256];
  snprintf(text, sizeof text,
           "%ld species of %zu individuals: %ld species quartets pooling %.0f quartets of "
           "individuals",
           species, o.species_of.size(),
           species * (species - 1) / 2 * (species - 2) / 3 * (species - 3) / 4, pooled_quartets(o));
  return text;
}

std::string tree_settings_log(const TreeOptions &o, const TreeInputs &inputs) {
  std::string text = setting("subcommand", "tree");
  text += setting("statistic", o.statistic == Statistic::robust ? "robust" : "svd");
  text += setting("rank", o.rank);
  text += setting("quartets", quartets_text(o));
  text += setting("seed", std::to_string(o.seed));
  text += setting("bootstrap", o.bootstrap);
  if (o.bootstrap > 0 && inputs.loci_count == 0) text += setting("block", o.block);
  text += loci_log(inputs.loci, inputs.loci_count);
  if (!inputs.species.empty())
    text += setting("species", inputs.species) + setting("species read", inputs.species_count) +
            setting("species pooling", species_pooling(o));
  return text + setting("threads", o.threads);
}

// Each taxon holding gaps or undetermined bases, with its number of such
// sites: the sites that the whole-alignment score leaves out.
static std::string dropping_taxa(const Alignment &alignment, const SiteCounts &counts) {
  std::string text = "taxa with gaps or undetermined bases:";
  bool any = false;
  for (size_t t = 0; t < counts.dropping.size(); t++)
    if (counts.dropping[t] > 0) {
      const int n = counts.dropping[t];
      text += std::string(any ? "," : "") + " " + alignment.names()[t] + " (" +
              std::to_string(n) + (n == 1 ? " site)" : " sites)");
      any = true;
    }
  return text + (any ? "\n" : " none\n");
}

// Names shown of the chromosomes at most: a draft genome has thousands.
static const size_t PLACES_NAMED = 10;

// The chromosomes (or loci) that the sites lie on, with the positions that
// each covers.
static std::string places_text(const char *what, const Places &p) {
  if (p.empty()) return "";
  std::string text = std::string(what) + ": " + std::to_string(p.names.size()) + " (";
  for (size_t q = 0; q < p.names.size() && q < PLACES_NAMED; q++) {
    text += (q ? ", " : "") + p.names[q];
    if (p.first[q] == p.first[q + 1])  // a region without a site
      text += " no site";
    else
      text += " " + std::to_string(p.position[(size_t)p.first[q]]) + "-" + std::to_string(p.end[q]);
  }
  return text + (p.names.size() > PLACES_NAMED ? ", ...)\n" : ")\n");
}

std::string alignment_log(const Alignment &alignment, const SiteCounts &counts,
                          const std::string &path, const std::string &taxa_left_out) {
  std::string text = path.empty() ? "" : setting("alignment", path);
  text += setting("format", alignment.format());
  char digest[64];
  snprintf(digest, sizeof digest, "%016llx", (unsigned long long)counts.digest);
  text += setting("alignment digest", digest);
  text += setting("taxa", alignment.taxa());
  if (!taxa_left_out.empty())
    text += setting("taxa left out, not in the tree (the scores are of the tree's taxa alone)",
                    taxa_left_out);
  text += setting("sites", alignment.sites());
  text += setting("gap-free sites", counts.gap_free);
  text += setting("sites dropped for gaps or undetermined bases", alignment.sites() - counts.gap_free);
  text += dropping_taxa(alignment, counts);
  const std::string dropped = dropped_sites_warning(alignment, counts);
  if (!dropped.empty()) text += setting("warning", dropped);
  text += "gap-free sites with ambiguity codes: " + std::to_string(counts.ambiguous) +
          " (they count in the norm, not in the flattening matrix)\n";
  text += places_text("chromosomes", alignment.chromosomes());
  for (const std::string &note : alignment.notes()) text += note + "\n";
  const std::string variant = variant_sites_warning(alignment);
  if (!variant.empty()) text += setting("warning", path.empty() ? variant : path + ": " + variant);
  return text;
}

}  // namespace flatrank
