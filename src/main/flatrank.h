/* The classic driver: its run settings, the alignment read from infile,
 * and the split scoring runs that write scoresfile.  These variables are
 * the driver's own: they live in its target, flatrank_classic, which only
 * the program and the driver's tests link, and no library reads or writes
 * them (the scoring core receives what it needs as arguments). */
#ifndef FLATRANK_H
#define FLATRANK_H

#include <stdio.h>

#include "flatBinary.h"

/* Run settings. */
extern int SW;        /* 0 whole-alignment, 1 sliding-window */
extern int rank;      /* singular values subtracted by the score */
extern int blocksize; /* sites per stretch */
extern int slidesize; /* distance between window starts */
extern int min_sites; /* gap-free sites a window needs to be scored */

extern FILE *infile;
extern FILE *splitsfile;
extern FILE *scoresfile;

extern int nseq;
extern int nsite;
extern int nfit;  /* taxa per 32-bit word: 16 */
extern int nints; /* words per split mask: mask_words(nseq) */
extern unsigned int *split_taxa;

/* The alignment read from infile, one row per sequence in one block that
 * starts at row 0, and the name slots. */
extern site_code **ppBase_full;
extern char *psname;

/* Start-up and shutdown; never returns. */
[[noreturn]] void flatrank_main(int argc, char **argv);
void parse_cmdline(int argc, char **argv);

/* Whether tables for nseq, nsite and blocksize can exist at all; prints
 * why not. */
int tables_fit(void);
/* Allocates the full table for nseq and nsite unless getSequenceData has
 * already read it. */
int MemAlloc(void);
/* Reads the records of infile into the names and the full table, which it
 * allocates as the input shows that it holds them. */
char *getSequenceData(void);
void transfer(char **sequences, site_code **table, int first, int length);
/* The full table as the scoring core reads it. */
struct site_table alignment_table(void);
/* Releases the full table; the names stay. */
void free_tables(void);
void free_Memory(void);

/* Scores the split of mask on the packed stretch st with w and writes it
 * as a line of scoresfile behind `fields` (the line's other numbers, each
 * followed by a space), the whole line in one write; a failure ends the
 * run with its message. */
void getSVDscore(const char *fields, const struct stretch *st, const unsigned int *split,
                 struct split_scorer *w);

/* The closing line of a run with unverified scores; nothing otherwise. */
void report_unverified_scores(long unverified);

/* Reads and checks the whole of splitsfile, ending the program with a
 * message on the first fault; run_analysis then scores what it read. */
void read_splits(void);

/* Step 10 of the start-up: the run of the chosen mode. */
void run_analysis(void);

#endif
