/* The whole procedure: quartets, amalgamation, the tree record and the
 * bootstrap support of its edges. */
#include "tree.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <mutex>
#include <thread>

#include "assembly.h"
#include "base_codes.h"
#include "resample.h"

/* Runs job(worker, i) for i in [0, n) on threads workers, each taking a
 * contiguous block; results go to slots indexed by i, so they do not
 * depend on the number of workers.  An exception of a worker is thrown
 * again here once every worker has ended. */
template <class Job>
static void for_each_index(long n, int threads, Job job) {
  if (threads <= 1 || n < 2) {
    job(0, 0, n);
    return;
  }
  const int workers = (int)std::min<long>(threads, n);
  std::vector<std::exception_ptr> failure((size_t)workers);
  const auto block = [&](int w) {
    try {
      job(w, n * w / workers, n * (w + 1) / workers);
    } catch (...) {
      failure[(size_t)w] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  int started = 0;
  try {
    for (; started < workers; started++) pool.emplace_back(block, started);
  } catch (const std::system_error &) {
    /* No thread to spare: the blocks left run here. */
    for (int w = started; w < workers; w++) block(w);
  }
  for (std::thread &t : pool) t.join();
  for (const std::exception_ptr &e : failure)
    if (e) std::rethrow_exception(e);
}

static void resolve_in_parallel(const pattern_view *table, const int *counts, int rank,
                                const std::vector<int> &taxa, int threads,
                                std::vector<quartet> *out) {
  out->resize(taxa.size() / 4);
  for_each_index((long)out->size(), threads, [&](int, long begin, long end) {
    quartet_work w;
    make_quartet_work(table->patterns, &w);
    for (long i = begin; i < end; i++) {
      const int *q = &taxa[(size_t)i * 4];
      double score[3];
      quartet_split_scores(table, counts, q[0], q[1], q[2], q[3], rank, &w, score);
      (*out)[(size_t)i] = resolve_quartet(q[0], q[1], q[2], q[3], score);
    }
  });
}

/* One amalgamation of the quartets. */
static int assemble(int taxa, uint64_t seed, const std::vector<quartet> &quartets,
                    unrooted_tree *out) {
  stepwise_addition(taxa, addition_order(taxa, seed), quartets, out);
  return improve_by_interchanges(out, quartets);
}

/* Rooted at the internal node next to taxon 0, children in adjacency
 * order; internal edges numbered in preorder.  split_of[e] receives the
 * taxa below edge e. */
static int to_record(const unrooted_tree *u, struct tree *t, std::vector<int> *node_of_edge) {
  t->nodes = u->nodes;
  t->node = (struct tree_node *)malloc((size_t)u->nodes * sizeof *t->node);
  if (!t->node) return 0;
  const int root_u = u->adj[0];
  std::vector<int> index((size_t)u->nodes, -1), stack{root_u, -1};
  int next = 0, edge = 0;
  node_of_edge->assign(1, -1);
  while (!stack.empty()) {
    const int parent = stack.back();
    stack.pop_back();
    const int v = stack.back();
    stack.pop_back();
    const int me = next++;
    index[(size_t)v] = me;
    struct tree_node *n = &t->node[me];
    n->parent = parent < 0 ? -1 : index[(size_t)parent];
    n->first_child = -1;
    n->next_sibling = -1;
    n->taxon = v < u->taxa ? v : -1;
    n->length = 0.0;
    n->has_length = 0;
    n->edge = 0;
    if (parent >= 0 && v >= u->taxa) {
      n->edge = ++edge;
      node_of_edge->push_back(v);
    }
    if (parent >= 0) { /* append to the parent's children */
      struct tree_node *p = &t->node[n->parent];
      if (p->first_child < 0) {
        p->first_child = me;
      } else {
        int c = p->first_child;
        while (t->node[c].next_sibling >= 0) c = t->node[c].next_sibling;
        t->node[c].next_sibling = me;
      }
    }
    for (int i = u->degree[v] - 1; i >= 0; i--) {
      const int w = u->adj[(size_t)v * 3 + i];
      if (w == parent) continue;
      stack.push_back(w);
      stack.push_back(v);
    }
  }
  t->root = 0;
  return edge;
}

/* The split below internal node v (seen from parent) as a set without
 * taxon 0; v's side never holds taxon 0 in the record above. */
static std::vector<uint64_t> split_below(const struct tree *t, int node, int taxa) {
  std::vector<uint64_t> set((size_t)(taxa + 63) / 64, 0);
  std::vector<int> stack{node};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    if (t->node[v].taxon >= 0)
      set[(size_t)t->node[v].taxon / 64] |= 1ull << (t->node[v].taxon % 64);
    for (int c = t->node[v].first_child; c >= 0; c = t->node[c].next_sibling) stack.push_back(c);
  }
  return set;
}

static int check_input(const pattern_view *view, const int *counts, const tree_settings *s,
                       char *message, size_t size) {
  if (view->taxa < 4) {
    snprintf(message, size, "a tree needs at least 4 taxa; the alignment has %d", view->taxa);
    return 0;
  }
  long sites = 0;
  for (int p = 0; p < view->patterns; p++) sites += counts[p];
  if (sites == 0) {
    snprintf(message, size, "no site is free of gaps and undetermined bases");
    return 0;
  }
  if (s->rank < 1 || s->rank > 15) {
    snprintf(message, size,
             "the rank must be from 1 to 15 for the 16 x 16 quartet flattenings; got %d", s->rank);
    return 0;
  }
  if (s->quartets < 0 || s->bootstrap < 0 || s->threads < 1) {
    snprintf(message, size, "quartets and replicates must not be negative, threads at least 1");
    return 0;
  }
  return 1;
}

/* Share of the replicate trees that hold each internal edge's split. */
static void bootstrap_support(const pattern_view *table, const int *counts, const tree_settings *s,
                              const std::vector<int> &taxa_of_quartets, const struct tree *t,
                              const std::vector<int> &node_of_edge, double *support) {
  const int taxa = table->taxa, patterns = table->patterns;
  std::vector<std::vector<std::vector<uint64_t>>> replicate_splits((size_t)s->bootstrap);
  std::mutex reporting;
  /* Replicates in parallel, each scoring its quartets on one worker. */
  for_each_index(s->bootstrap, s->threads, [&](int, long begin, long end) {
    std::vector<int> resampled((size_t)patterns);
    std::vector<quartet> quartets;
    for (long r = begin; r < end; r++) {
      resample_site_counts(counts, patterns, s->seed, (uint64_t)r + 1, resampled.data());
      resolve_in_parallel(table, resampled.data(), s->rank, taxa_of_quartets, 1, &quartets);
      unrooted_tree u;
      assemble(taxa, s->seed, quartets, &u);
      replicate_splits[(size_t)r] = tree_split_sets(&u);
      if (s->tree_done) {
        const std::lock_guard<std::mutex> one_at_a_time(reporting);
        s->tree_done(s->tree_done_arg);
      }
    }
  });
  support[0] = 0.0;
  for (size_t e = 1; e < node_of_edge.size(); e++) {
    /* node_of_edge holds record indices once converted below */
    const std::vector<uint64_t> split = split_below(t, node_of_edge[e], taxa);
    int hits = 0;
    for (const auto &splits : replicate_splits)
      hits += std::binary_search(splits.begin(), splits.end(), split);
    support[e] = (double)hits / (double)s->bootstrap;
  }
}

int build_quartet_tree(const pattern_view *view, const int *counts, const tree_settings *s,
                       tree_result *out, char *message, size_t size) {
  const auto start = std::chrono::steady_clock::now();
  memset(out, 0, sizeof *out);
  if (!check_input(view, counts, s, message, size)) return 0;
  out->taxa = view->taxa;
  for (int p = 0; p < view->patterns; p++) out->sites += counts[p];
  out->quartets_possible = quartets_of(view->taxa);
  long wanted = s->quartets;
  if (wanted == 0 && out->quartets_possible > TREE_ALL_QUARTETS_MAX) wanted = TREE_ALL_QUARTETS_MAX;

  const std::vector<int> taxa = quartet_taxa(view->taxa, wanted, s->seed, &out->sampled);
  std::vector<quartet> quartets;
  resolve_in_parallel(view, counts, s->rank, taxa, s->threads, &quartets);
  out->quartets_used = (long)quartets.size();

  unrooted_tree u;
  out->interchanges = assemble(view->taxa, s->seed, quartets, &u);
  if (s->tree_done) s->tree_done(s->tree_done_arg);
  double total = 0.0;
  long shown = 0;
  std::vector<int> dist;
  leaf_distances(&u, &dist);
  for (const quartet &q : quartets) total += q.weight;
  out->agreeing_weight = total > 0.0 ? agreeing_weight(&u, quartets) / total : 1.0;
  for (const quartet &q : quartets) {
    const int n = u.taxa, a = q.t[0], b = q.t[1], c = q.t[2], d = q.t[3];
    const int here = dist[a * n + b] + dist[c * n + d];
    shown += here < dist[a * n + c] + dist[b * n + d] && here < dist[a * n + d] + dist[b * n + c];
  }
  out->agreeing_share = quartets.empty() ? 1.0 : (double)shown / (double)quartets.size();

  std::vector<int> node_of_edge;
  out->edges = to_record(&u, &out->tree, &node_of_edge);
  if (!out->tree.node) {
    snprintf(message, size, "out of memory for the tree");
    return 0;
  }
  if (s->bootstrap > 0) {
    out->support = (double *)malloc((size_t)(out->edges + 1) * sizeof *out->support);
    if (!out->support) {
      free_tree_result(out);
      snprintf(message, size, "out of memory for the support");
      return 0;
    }
    std::vector<int> record_of_edge((size_t)out->edges + 1, -1);
    for (int v = 0; v < out->tree.nodes; v++)
      if (out->tree.node[v].edge > 0) record_of_edge[(size_t)out->tree.node[v].edge] = v;
    bootstrap_support(view, counts, s, taxa, &out->tree, record_of_edge, out->support);
  }
  out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 1;
}

/* The codes of the stretch's patterns as the quartets read them: taxon t
 * of pattern p at rows[t][p], the rows in one block; 0 when memory runs
 * out. */
static int pattern_rows(const struct stretch *st, std::vector<const unsigned char *> *rows,
                        unsigned char **block) {
  const size_t n = (size_t)st->patterns;
  *block = (unsigned char *)malloc((n ? n : 1) * (size_t)st->taxa);
  if (!*block) return 0;
  rows->resize((size_t)st->taxa);
  for (int t = 0; t < st->taxa; t++) {
    unsigned char *const row = *block + (size_t)t * n;
    for (size_t p = 0; p < n; p++) row[p] = pattern_code(st, (int)p, t);
    (*rows)[(size_t)t] = row;
  }
  return 1;
}

int build_tree_from_table(const struct site_table *table, const tree_settings *settings,
                          tree_result *out, char *message, size_t size) {
  struct stretch st;
  std::vector<const unsigned char *> rows;
  unsigned char *block = NULL;
  if (unique_sites(table, 0, table->sites, 0, &st) != FLAT_OK) {
    snprintf(message, size, "out of memory for the alignment's patterns");
    return 0;
  }
  if (!pattern_rows(&st, &rows, &block)) {
    free_stretch(&st);
    snprintf(message, size, "out of memory for the alignment's patterns");
    return 0;
  }
  release_pattern_codes(&st);
  const pattern_view view = {st.taxa, st.patterns, rows.data()};
  int built;
  try {
    built = build_quartet_tree(&view, st.counter, settings, out, message, size);
  } catch (...) {
    free(block);
    free_stretch(&st);
    throw;
  }
  free(block);
  free_stretch(&st);
  return built;
}

int build_tree_from_alignment(const struct alignment *aln, const tree_settings *settings,
                              tree_result *out, char *message, size_t size) {
  struct site_table table;
  if (!alloc_site_table(&table, aln->taxa, aln->sites)) {
    snprintf(message, size, "out of memory for the alignment's tables");
    return 0;
  }
  for (int t = 0; t < aln->taxa; t++)
    code_row(aln->rows[t], aln->sites, t > 0 ? table.row[0] : NULL, table.row[t]);
  const int built = build_tree_from_table(&table, settings, out, message, size);
  free_site_table(&table);
  return built;
}

char **support_labels(const tree_result *r) {
  if (!r->support) return NULL;
  char **labels = (char **)calloc((size_t)r->edges + 1, sizeof *labels);
  if (!labels) return NULL;
  for (int e = 1; e <= r->edges; e++) {
    labels[e] = (char *)malloc(16);
    if (!labels[e]) {
      free_support_labels(labels, r->edges);
      return NULL;
    }
    snprintf(labels[e], 16, "%.2f", r->support[e]);
  }
  return labels;
}

void free_support_labels(char **labels, int edges) {
  if (!labels) return;
  for (int e = 0; e <= edges; e++) free(labels[e]);
  free(labels);
}

void write_tree_log(FILE *out, const tree_settings *s, const tree_result *r) {
  fprintf(out, "quartets possible: %ld\nquartets evaluated: %ld\n", r->quartets_possible,
          r->quartets_used);
  if (r->sampled && s->quartets > 0)
    fprintf(out, "quartets drawn: %ld of %ld with seed %llu, as --quartets asked\n",
            r->quartets_used, r->quartets_possible, (unsigned long long)s->seed);
  else if (r->sampled)
    fprintf(out,
            "quartets drawn: %ld of %ld with seed %llu, since all of them exceed the limit "
            "of %ld\n",
            r->quartets_used, r->quartets_possible, (unsigned long long)s->seed,
            TREE_ALL_QUARTETS_MAX);
  fprintf(out,
          "quartets agreeing with the tree: %.4f\nquartet weight agreeing with the tree: %.4f\n",
          r->agreeing_share, r->agreeing_weight);
  fprintf(out, "interchanges after addition: %d\ntime for quartets, tree and support: %.3f s\n",
          r->interchanges, r->seconds);
}

void free_tree_result(tree_result *r) {
  free(r->tree.node);
  free(r->support);
  r->tree.node = NULL;
  r->support = NULL;
}
