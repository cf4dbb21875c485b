/* The alignment and the splits of a subcommand, handed to the C++
 * interface. */
#include "analysis.h"


#include "run.h"

/* Tables are tab-separated, one row a line: a name holding a tab or
 * another control character would shift or break its row. */
static void check_names_fit_tables(const char *path, const flatrank::Alignment &aln) {
  // The cast to unsigned char matters where char is signed: bytes from 0x80 up, as in UTF-8 names,
  // would otherwise be negative and count as control characters. The message numbers taxa from 1.
  for (size_t t = 0; t < aln.names().size(); t++)
    for (const char c : aln.names()[t])
      if ((unsigned char)c < 0x20 || c == 0x7f)
        run_fail("%s: the name of taxon %zu holds a tab or another control character, which "
                 "the output tables cannot hold",
                 path, t + 1);
}

/* The paths as the log names them, one after another. */
static std::string paths_text(const std::vector<std::string> &paths) {
  std::string text;
  for (const std::string &p : paths) text += (text.empty() ? "" : " ") + p;
  return text;
}

struct input_alignment read_input_alignment(const struct alignment_choice *choice,
                                            const std::string &region, bool empty_region) {
  flatrank::ReadOptions options = choice->read;
  options.names =
      choice->full_names ? flatrank::FastaNames::whole_line : flatrank::FastaNames::first_word;
  options.region = region;
  options.empty_region = empty_region;
  const std::vector<std::string> one = {choice->path};
  const std::vector<std::string> &paths = choice->paths.empty() ? one : choice->paths;
  struct input_alignment in = {paths.size() > 1 ? paths_text(paths) : choice->path,
                               flatrank::read_alignment(paths, options), {}, {}, {}};
  check_names_fit_tables(choice->path.c_str(), in.aln);
  // These pointers lead into the names held by in.aln, so they must be made anew whenever the
  // alignment is replaced, as keep_taxa_only does.
  for (const std::string &name : in.aln.names()) in.names.push_back(const_cast<char *>(name.c_str()));
  in.counts = in.aln.site_counts();
  return in;
}

struct run_loci loci_of_run(const struct input_alignment *in, const std::string &path,
                            bool files_wanted) {
  struct run_loci out;
  if (!path.empty()) {
    struct locus_list list;
    struct io_error err;
    if (!read_loci_file(path.c_str(), in->aln.sites(), &list, &err)) run_fail("%s", err.text);
    // The loci are copied before free_locus_list releases the list. A partition file goes before
    // the alignment's own files, whatever files_wanted says.
    out.site_locus.assign(list.site_locus, list.site_locus + list.sites);
    out.count = list.count;
    out.file = path;
    free_locus_list(&list);
    return out;
  }
  if (!files_wanted) return out;
  out.site_locus = flatrank::file_loci(in->aln);
  // An empty site_locus leaves count at 0, so both fields agree that there are no loci.
  if (!out.site_locus.empty()) out.count = (int)in->aln.loci().names.size();
  return out;
}

void keep_taxa_only(struct input_alignment *in, const std::vector<char> &kept) {
  std::vector<int> taxa;
  // Runs before the alignment is replaced, since the names left out are taken from the old one.
  // kept needs a flag for each of its taxa.
  for (int t = 0; t < in->aln.taxa(); t++) {
    if (kept[(size_t)t])
      taxa.push_back(t);
    else
      in->taxa_left_out += (in->taxa_left_out.empty() ? "" : ", ") + in->aln.names()[(size_t)t];
  }
  // The old name pointers and site counts belong to the alignment replaced here, so both are
  // rebuilt; leaving out taxa can make more sites gap-free.
  in->aln = in->aln.taxa_only(taxa);
  in->names.clear();
  for (const std::string &name : in->aln.names()) in->names.push_back(const_cast<char *>(name.c_str()));
  in->counts = in->aln.site_counts();
}

std::vector<flatrank::Split> interface_splits(const struct split_list *list) {
  std::vector<flatrank::Split> out((size_t)list->count);
  for (int i = 0; i < list->count; i++)
    out[(size_t)i].assign(list->splits[i].taxa, list->splits[i].taxa + list->splits[i].size);
  return out;
}

flatrank::SplitSet interface_split_set(const struct split_list *list) {
  flatrank::SplitSet set;
  set.splits = interface_splits(list);
  // edge and role run parallel to splits, entry i of each for split i. A role that is neither tree
  // nor alternative becomes listed.
  for (int i = 0; i < list->count; i++) {
    const enum split_role role = list->splits[i].role;
    set.edge.push_back(list->splits[i].edge);
    set.role.push_back(role == ROLE_TREE          ? flatrank::SplitRole::tree
                       : role == ROLE_ALTERNATIVE ? flatrank::SplitRole::alternative
                                                  : flatrank::SplitRole::listed);
  }
  return set;
}

flatrank::ScoreOptions score_options(int rank, int threads, struct progress *p) {
  flatrank::ScoreOptions o;
  o.rank = rank;
  o.threads = threads;
  // done is a running total, not an increment: with 3 shown and 6 done the line takes three steps,
  // and a total already reached adds none. p is captured as a pointer and must outlive the
  // options.
  o.progress = [p](long done) {
    while (p->done < done) progress_step(p);
  };
  return o;
}
