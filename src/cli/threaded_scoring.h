/* The scores of many splits on the whole alignment, or of many windows,
 * shared among worker threads; results land in input order. */
#ifndef FLATRANK_CLI_THREADED_SCORING_H
#define FLATRANK_CLI_THREADED_SCORING_H

#include "analysis.h"

/* Scores with each of count masks (nints words each) on the stretch that
 * the calling thread has compressed and packed, into scores. */
void score_splits_threaded(const unsigned int *masks, int count, int threads, double *scores);

/* Calls each(i, mask i, ctx) for each of count masks, on worker threads
 * that share the calling thread's packed stretch as score_splits_threaded
 * does; each must write only what belongs to split i.  unit names the
 * items on the progress line. */
void for_splits_threaded(const unsigned int *masks, int count, int threads, const char *unit,
                         void (*each)(int i, const unsigned int *mask, void *ctx), void *ctx);

/* The windows whose first sites are first, first + step, ... (windows of
 * them), into w[k] and the row of splits scores at scores + k * splits;
 * more(w, ctx), unless null, as score_window calls it, in the worker that
 * scored the window. */
void score_windows_threaded(int first, int step, int windows, int min_sites,
                            const unsigned int *masks, int splits, int threads,
                            struct window_result *w, double *scores,
                            void (*more)(const struct window_result *w, void *ctx), void *ctx);

#endif
