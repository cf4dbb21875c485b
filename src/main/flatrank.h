/* The analysis driver: run settings, the alignment tables, site-pattern
 * compression and the split scoring runs.  Process-wide state lives from
 * start-up to exit. */
#ifndef FLATRANK_H
#define FLATRANK_H

#include <stdio.h>

/* Run settings. */
extern int SW;        /* 0 whole-alignment, 1 sliding-window */
extern int rank;      /* singular values subtracted by the score */
extern int blocksize; /* sites per stretch */
extern int slidesize; /* distance between window starts */
extern int min_sites; /* gap-free sites a window needs to be scored */
extern thread_local double fnorm2; /* squared norm of the pattern frequencies */

extern FILE *infile;
extern FILE *splitsfile;
extern FILE *scoresfile;

extern int nseq;
extern int nsite;
extern int nfit;  /* taxa per 32-bit word: 16 */
extern int nints; /* words per split mask: nseq / 16 + 1 */
extern unsigned int *split_taxa;

/* One cell of an alignment table: a base code (0 to 15) or the marker 99
 * that the compression leaves in row 0. */
typedef unsigned char site_code;

/* Alignment tables, one row per sequence; the rows of a table lie in one
 * block that starts at row 0.  The full table is shared by all threads;
 * the tables of a stretch, like everything that scoring one stretch
 * changes, belong to the thread that compresses it. */
extern site_code **ppBase_full;
extern thread_local site_code **ppBase;
extern thread_local site_code **ppBase_unique;
extern thread_local int *site_counter;
extern char *psname;

/* Pattern table of the current stretch. */
extern thread_local int num_unique;
extern thread_local int num_no_gaps;
extern thread_local int num_const;

/* Start-up and shutdown; never returns. */
[[noreturn]] void flatrank_main(int argc, char **argv);
void parse_cmdline(int argc, char **argv);

/* Whether tables for nseq, nsite and blocksize can exist at all; prints
 * why not. */
int tables_fit(void);
/* Allocates the tables for nseq, nsite and blocksize; a full table that
 * getSequenceData has already read is kept. */
int MemAlloc(void);
/* The working table, pattern table and counts of a stretch of blocksize
 * sites, for the calling thread (MemAlloc makes the first thread's). */
int alloc_stretch_tables(void);
void free_stretch_tables(void);
/* Reads the records of infile into the names and the full table, which it
 * allocates as the input shows that it holds them. */
char *getSequenceData(void);
void transfer(char **sequences, site_code **table, int first, int length);
/* Releases the full, working and pattern tables and the counts; the names
 * stay. */
void free_tables(void);
void free_Memory(void);

void unique_sites(void);

/* The stretch half of the scoring seam, shared by the classic runs and the
 * front end: copy_window puts the blocksize sites from site first of
 * ppBase_full into ppBase; compress_stretch compresses ppBase into the
 * pattern table and sets fnorm2 (0.0 without gap-free sites).  Data_Bin
 * then packs it, and split_score scores a split on it. */
void copy_window(int first);
void compress_stretch(void);

/* Squared norm of the frequencies of patterns 0 .. patterns-1 counted
 * counts[p] times of total sites, summed in the order of the patterns
 * (fnorm2 of a stretch's own counts). */
double frequencies_norm2(const int *counts, int patterns, long total);

/* Reads and checks the whole of splitsfile, ending the program with a
 * message on the first fault; run_analysis then scores what it read. */
void read_splits(void);

/* Step 10 of the start-up: the run of the chosen mode. */
void run_analysis(void);

#endif
