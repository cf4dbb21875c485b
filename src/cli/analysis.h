/* The front end's use of the C++ interface: the alignment read with its
 * names at hand for the readers of splits and trees, the splits as the
 * interface takes them, and progress lines for its long calls. */
#ifndef FLATRANK_CLI_ANALYSIS_H
#define FLATRANK_CLI_ANALYSIS_H

#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"
#include "progress.h"

/* The alignment a subcommand reads, as its command line gives it. */
struct alignment_choice {
  std::string path;               /* the first path given, as messages name the alignment */
  std::vector<std::string> paths; /* every path given: several are the loci of one alignment */
  bool full_names = false;        /* a FASTA taxon named by its whole '>' line */
  flatrank::ReadOptions read;     /* the readers' options; its names are of full_names */
};

struct input_alignment {
  std::string path;
  flatrank::Alignment aln;
  std::vector<char *> names; /* aln's names, for the readers of splits and trees */
  flatrank::SiteCounts counts;
  std::string taxa_left_out; /* of the file's, when a tree holds only some */
};

/* The alignment of in's taxa flagged in kept alone, named as before; its
 * log names the others. */
void keep_taxa_only(struct input_alignment *in, const std::vector<char> &kept);

/* Reads the alignment of choice (the loci of every path given), only the
 * genome region when one is given (with empty_region, a region without a
 * site as an alignment of none); ends the run with the reader's message,
 * or when a name could not stand in a table. */
struct input_alignment read_input_alignment(const struct alignment_choice *choice,
                                            const std::string &region = "",
                                            bool empty_region = false);

/* The loci whose sites a run takes as its units (the replicates draw them
 * whole, the tree's quartets count their votes). */
struct run_loci {
  std::vector<int> site_locus; /* per site its locus; empty: no loci */
  int count = 0;
  std::string file; /* the partition file; empty: the alignment's own files */
};

/* The loci of the partition file at path when one is given, else, when
 * files_wanted, those of an alignment read as one file per locus; none
 * otherwise.  Ends the run with the reader's message. */
struct run_loci loci_of_run(const struct input_alignment *in, const std::string &path,
                            bool files_wanted);

/* The splits of list as the interface takes them, alone or with their
 * places in a tree. */
std::vector<flatrank::Split> interface_splits(const struct split_list *list);
flatrank::SplitSet interface_split_set(const struct split_list *list);

/* Options of a call that shows its items done on the progress line p
 * (begun by the caller) and runs on threads workers at rank. */
flatrank::ScoreOptions score_options(int rank, int threads, struct progress *p);

#endif
