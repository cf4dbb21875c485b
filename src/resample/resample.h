/* Resampling of the pattern counts for bootstrap replicates, site by site
 * or in blocks of consecutive sites, from a
 * documented standard generator so that every platform draws the same. */
#ifndef RESAMPLE_H
#define RESAMPLE_H

#include <stdint.h>

#ifdef __cplusplus
#include <random>

/* The seed of stream number stream of a run seeded with seed: SplitMix64's
 * finaliser of (finaliser(seed) XOR stream), where the finaliser of x
 * mixes x + 0x9E3779B97F4A7C15 by the shifts and multipliers of SplitMix64.
 * Each replicate, or any other use of randomness, takes its own stream, so
 * that its draws depend on the seed and its number only, never on the
 * order in which work is done. */
uint64_t resample_stream_seed(uint64_t seed, uint64_t stream);

/* A uniform index in [0, n), n >= 1, from gen: the high word of a 128-bit
 * product with rejection of the biased low range (Lemire's method), so
 * that the result is exactly uniform and the same with every standard
 * library, which std::uniform_int_distribution is not. */
uint64_t draw_index(std::mt19937_64 *gen, uint64_t n);

extern "C" {
#endif

/* Site bootstrap: into out[0 .. patterns-1], the counts of a multinomial
 * draw of as many sites as counts sum to, each site drawn uniformly, so
 * that pattern p is drawn with probability counts[p] / sum.  The generator
 * is std::mt19937_64 seeded with resample_stream_seed(seed, stream).
 * Returns 1, or 0 when memory runs out (out is then unchanged). */
int resample_site_counts(const int *counts, int patterns, uint64_t seed, uint64_t stream, int *out);

/* Circular block bootstrap: into out[0 .. patterns-1], the pattern counts
 * of as many sites as the stretch has, drawn as blocks of block (>= 1)
 * consecutive sites.  site_pattern[s] is the pattern of site s of the
 * stretch (sites >= 1 of them); the sites are read as a circle, so that a
 * block may start at any of them and every site is equally likely to be
 * drawn; each block starts at a uniform site, and the last is cut to make
 * the number of sites up.  Linked neighbouring sites stay together within
 * a block.  The generator is std::mt19937_64 seeded with
 * resample_stream_seed(seed, stream). */
void resample_block_counts(const int *site_pattern, long sites, long block, int patterns,
                           uint64_t seed, uint64_t stream, int *out);

/* Locus bootstrap: into out[0 .. patterns-1], the pattern counts of as
 * many loci as there are, each drawn uniformly with replacement and taken
 * whole, so that the sites of a locus, linked along one gene tree, stay
 * together.  site_pattern[s] is the pattern of site s and site_locus[s]
 * its locus (0 .. loci-1) for sites sites.  The generator is
 * std::mt19937_64 seeded with resample_stream_seed(seed, stream).
 * Returns 1, or 0 when memory runs out (out is then unchanged). */
int resample_locus_counts(const int *site_pattern, const int *site_locus, long sites, int loci,
                          int patterns, uint64_t seed, uint64_t stream, int *out);

/* The draws of that locus bootstrap: into times[0 .. loci-1], how often
 * each locus is drawn. */
void resample_locus_draws(int loci, uint64_t seed, uint64_t stream, int *times);

#ifdef __cplusplus
}
#endif

#endif
