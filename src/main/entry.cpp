/*
 * Passes the command line to flatrank_main, which ends the process itself.
 */
#include "flatrank.h"

int main(int argc, char **argv) { flatrank_main(argc, argv); }
