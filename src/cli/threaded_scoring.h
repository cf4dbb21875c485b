/* The scores of many splits on the whole alignment, or of many windows,
 * shared among worker threads; results land in input order. */
#ifndef FLATRANK_CLI_THREADED_SCORING_H
#define FLATRANK_CLI_THREADED_SCORING_H

#include "analysis.h"

/* Scores with each of count masks (nints words each) on the stretch that
 * the calling thread has compressed and packed, into scores. */
void score_splits_threaded(const unsigned int *masks, int count, int threads, double *scores);

/* The windows whose first sites are first, first + step, ... (windows of
 * them), into w[k] and the row of splits scores at scores + k * splits. */
void score_windows_threaded(int first, int step, int windows, int min_sites,
                            const unsigned int *masks, int splits, int threads,
                            struct window_result *w, double *scores);

#endif
