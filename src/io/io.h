/* Input and output of the front end: alignments in the field's formats,
 * splits files, trees in Newick.  Readers fill plain records and, on
 * failure, a message that names the file and what is wrong. */
#ifndef FLATRANK_IO_H
#define FLATRANK_IO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { IO_MESSAGE_MAX = 1024 };

/* Why a reader failed: one line for the user, naming the file and the
 * line, taxon or site. */
struct io_error {
  char text[IO_MESSAGE_MAX];
};

/* Where the sites lie, when the input says: runs of consecutive sites,
 * each run on one sequence (a chromosome of the reference genome, or a
 * locus) and each site at its position there, increasing within the run.
 * count 0: the input gives no places. */
struct site_places {
  int count;
  char **names; /* of each sequence, in the order of their runs */
  int *first;   /* count + 1 entries: run q is sites first[q] .. first[q + 1] - 1 */
  long *end;    /* the last position of each sequence that the input covers */
  long *position; /* per site, 1-based; null for loci, whose places are their site numbers */
};

/* An alignment as its file gives it, every character checked to be a base
 * code of the classic reader ('.' allowed after the first taxon). */
struct alignment {
  int taxa;
  int sites;
  char **names;       /* taxa names, NUL-terminated, in file order */
  char **rows;        /* taxa rows of sites characters, NUL-terminated */
  const char *format; /* "FASTA", "PHYLIP", "NEXUS", "VCF", "BCF", "MAF" or "loci", for the log */
  struct site_places chromosomes; /* VCF/BCF and MAF: the reference's chromosomes */
  struct site_places loci;        /* one file per locus: the loci */
  /* What the reader counted or noticed, as "name: value" log lines. */
  int notes;
  char **note;
  /* A VCF without invariant-site records: its sites are the variable ones
   * only, so the scores measure something else than an alignment's. */
  int variant_only;
};

/* What names a FASTA record's taxon: the first word of its '>' line (the
 * rest is its description), or the whole line. */
enum name_rule { NAMES_FIRST_WORD, NAMES_WHOLE_LINE };

/* How the readers of genome files read theirs; every field 0 or null for
 * the defaults. */
struct read_options {
  enum name_rule names;
  const char *region;    /* VCF/BCF (through the index), MAF: CHROM or CHROM:START-END */
  const char *reference; /* MAF: the reference species; null: the first of the first block */
  int haplotypes;        /* VCF/BCF: each diploid sample as two taxa NAME_1, NAME_2 */
  int all_records;       /* VCF/BCF: records whose FILTER is not PASS too */
  /* A region that holds no site is read as an alignment of no sites whose
   * one chromosome, the region's, ends where the whole file's windows would
   * (at 0 when they have none there), rather than refused: a piece of a
   * genome run over an empty stretch. */
  int empty_region;
};

/* Reads path (FASTA, plain or gzip; PHYLIP; NEXUS), recognised from its
 * content; "-" is standard input, and standard input or a pipe is read
 * once into memory.  Returns 1, or 0 with err filled and aln empty. */
int read_alignment_file(const char *path, enum name_rule names, struct alignment *aln,
                        struct io_error *err);
/* The same, and VCF/BCF and MAF, and a folder or a list file of alignments
 * read as one alignment of loci; with count > 1, the paths are the loci. */
int read_alignments(int count, const char *const *paths, const struct read_options *options,
                    struct alignment *aln, struct io_error *err);
/* A region CHROM or CHROM:START-END (1-based, inclusive; START-END may hold
 * commas); chrom receives the name.  0 when text is not of the form. */
int parse_genome_region(const char *text, char *chrom, size_t chrom_size, long *start, long *end);
/* The alignment of names and rows (taxa of each) in memory, copied and
 * checked as a file's would be, label naming it in messages.  Returns 1,
 * or 0 with err filled and aln empty. */
int make_alignment(const char *label, int taxa, const char *const *names, const char *const *rows,
                   struct alignment *aln, struct io_error *err);
void free_site_places(struct site_places *p);
/* Releases the rows only, once they have been converted. */
void free_alignment_rows(struct alignment *aln);
void free_alignment(struct alignment *aln);

enum split_role { ROLE_LISTED, ROLE_TREE, ROLE_ALTERNATIVE };

/* One split: the taxa of one side, as indices from 0 in alignment order. */
struct split {
  int size;
  int *taxa;            /* side a: as written in a splits file, else increasing */
  int edge;             /* internal edge of the tree, from 1; 0 for a listed split */
  enum split_role role;
};

struct split_list {
  int count;
  struct split *splits;
};

void free_split_list(struct split_list *list);

/* A splits file: one split per line by names or numbers (1-based), with an
 * optional "|" and the other side; or the classic layout (count first). */
int read_splits_file(const char *path, char *const *names, int taxa, struct split_list *out,
                     struct io_error *err);

/* One split written as a line of a splits file (names or numbers, "|"
 * and the other side optional) into out; messages begin with label. */
int parse_split_text(const char *label, const char *text, char *const *names, int taxa,
                     struct split_list *out, struct io_error *err);

/* A rooted or unrooted tree as nodes; children through first_child and
 * next_sibling. */
struct tree_node {
  int parent;       /* -1 at the root */
  int first_child;  /* -1 for a leaf */
  int next_sibling; /* -1 for the last child */
  int taxon;        /* leaf: taxon index in alignment order; -1 otherwise */
  double length;    /* branch length to the parent, when has_length */
  int has_length;
  int edge;         /* internal edge number, from 1; 0 for leaves and the root */
};

struct tree {
  int nodes;
  int root;
  struct tree_node *node;
};

/* Reads a Newick tree (or the first tree of a NEXUS TREES block), taxa
 * matched by name against the alignment's. */
int read_tree(const char *path, char *const *names, int taxa, struct tree *t, struct io_error *err);
/* As read_tree, but the tree may leave out taxa of the alignment (leaves
 * keep their taxa's indices): *leaves is how many taxa it holds. */
/* Marks in kept (taxa flags) the taxa that t's leaves hold, and numbers
 * the leaves anew among them, in the alignment's order: the tree of the
 * alignment of those taxa alone. */
void keep_tree_taxa(struct tree *t, int taxa, char *kept);
int read_tree_of_taxa(const char *path, char *const *names, int taxa, int *leaves, struct tree *t,
                      struct io_error *err);
void free_tree(struct tree *t);

/* One split per internal edge of t, in edge order, each the smaller side
 * (on a tie, the side without taxon 0); with nni, each tree split is
 * followed by the splits of its two nearest-neighbour interchanges. */
int tree_splits(const struct tree *t, int taxa, int with_nni, struct split_list *out);

/* The most taxa whose every split may be scored: 2^19 - 21 splits, about
 * half a million scores, is the most a scan may ask for before it should
 * be a choice of splits instead. */
enum { ALL_SPLITS_MAX_TAXA = 20 };

/* Every nontrivial split of taxa taxa, by the size of its smaller side,
 * each as its side without the last taxon; 0 with err above the limit of
 * taxa. */
int all_splits(int taxa, struct split_list *out, struct io_error *err);

/* The tree in Newick, names from names, each internal edge e labelled by
 * edge_labels[e] (or unlabelled where that is null).  The caller frees the
 * text; null when memory runs out. */
char *tree_newick(const struct tree *t, char *const *names, char *const *edge_labels);

/* t rooted anew on the edge that parts the taxa marked in outgroup (taxa
 * flags) from the others: a root of two children, the outgroup's side
 * first, each with half of the edge's length; the edges keep their
 * numbers (the root's two halves are the one edge, numbered on the other
 * side).  Returns 1; 0 when no edge parts them so (or they are none or
 * all); -1 when memory runs out.  free_tree releases rooted. */
int tree_rooted_at(const struct tree *t, const char *outgroup, int taxa, struct tree *rooted);

/* For a message about word, which is none of names[0..count): " (closest:
 * 'a', 'b', 'c')" with the up to three closest names, or the first names
 * when none is close, into out (size bytes, cut to fit). */
void name_hint(const char *word, char *const *names, int count, char *out, size_t size);
/* name as a message shows it, each control byte as \xNN, into out (size
 * bytes, cut to fit). */
void name_shown(const char *name, char *out, size_t size);

/* Loci of an alignment from a partition file, one locus a line as the
 * maximum-likelihood programs read them: "[TYPE,] NAME = RANGES", each
 * range a site, FIRST-LAST or FIRST-LAST\STEP (1-based), separated by
 * commas; '#' starts a comment.  Every site must be in exactly one locus. */
struct locus_list {
  int count;
  char **names;
  int sites;
  int *site_locus; /* per site its locus, 0 .. count - 1 */
};
int read_loci_file(const char *path, int sites, struct locus_list *out, struct io_error *err);
void free_locus_list(struct locus_list *list);

/* Species of the taxa from a species file, one species a line: its name
 * (optionally followed by ':'), then the names of its individuals,
 * separated by spaces or commas; '#' starts a comment.  Every taxon of the
 * alignment must be an individual of exactly one species. */
struct species_map {
  int species;
  char **names;
  int *species_of; /* per taxon its species, 0 .. species - 1 */
};
int read_species_file(const char *path, char *const *names, int taxa, struct species_map *out,
                      struct io_error *err);
void free_species_map(struct species_map *map);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

/* A tree from the text of a Newick tree (or of a NEXUS file's TREES
 * block), label naming it in messages; as read_tree. */
int parse_tree_text(const char *label, const std::string &text, char *const *names, int taxa,
                    struct tree *t, struct io_error *err);

/* 1 when the edge of every tree split of list, the splits of t, has two
 * subtrees at each end, as its two nearest-neighbour interchanges need;
 * 0 with err naming the first that has not (path names the tree). */
int check_resolved_edges(const char *path, const struct tree *t, const struct split_list *list,
                         char *const *names, struct io_error *err);

/* The names of side a of sp, comma-separated, a name holding a blank, a
 * comma, a quote, '|' or '#' in single quotes (inner quotes doubled), as a
 * splits file writes it: the list reads back as a line of a splits file. */
std::string split_taxa_text(const struct split *sp, char *const *names);

/* What to say where no edge of t parts the outgroup (taxa flags) from the
 * other taxa, t being kept unrooted: "WHAT: no edge of WHERE parts these
 * taxa from all the others, so it is written unrooted; the closest clade
 * is a,b,c (adds c; leaves out d)", naming the side of an edge that the
 * fewest taxa added or taken away make the outgroup. */
std::string unrooted_outgroup_text(const struct tree *t, const char *outgroup, int taxa,
                                   char *const *names, const std::string &what,
                                   const std::string &where);
#endif


#endif
