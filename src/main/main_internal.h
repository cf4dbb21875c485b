/* Routines of the driver that the start-up shares between its files and
 * that the tests reach directly. */
#ifndef MAIN_INTERNAL_H
#define MAIN_INTERNAL_H

#include "base_codes.h"
#include "tokens.h"

/* Reads the header of infile into nseq and nsite; a header that is missing
 * or unusable ends the program with a message and status 1. */
void read_header(void);

#endif
