#include <stdlib.h>

#include "flatrank.h"

int SW;
int rank;
int blocksize;
int slidesize;
int min_sites;
double fnorm2;

FILE *infile;
FILE *splitsfile;
FILE *scoresfile;

int nseq;
int nsite;
int nfit;
int nints;
unsigned int *split_taxa;

int **ppBase_full;
int **ppBase;
int **ppBase_unique;
int *site_counter;
char *psname;

int num_unique;
int num_no_gaps;
int num_const;

void flatrank_main(int, char **) { exit(0); }
