/* Routines of the driver that the start-up shares between its files and
 * that the tests reach directly. */
#ifndef MAIN_INTERNAL_H
#define MAIN_INTERNAL_H

/* Base code of an alignment character, or -1 for a character outside the
 * table ('.' included: its code depends on the first sequence). */
int base_code(char c);

/* Reads the header of infile into nseq and nsite; a header that is missing
 * or unusable ends the program with a message and status 1. */
void read_header(void);

#endif
