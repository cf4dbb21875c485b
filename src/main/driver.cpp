/*
 * Takes the program from its command line to a finished scoresfile. The steps hand results to one
 * another through the globals defined here, so their order matters: the options come first because
 * the window size is checked against the header of infile, and the alignment precedes splitsfile
 * because taxon numbers are checked against nseq. A fault found on the way prints its message on
 * standard output and exits with status 1.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "flatrank.h"
#include "main_internal.h"

int SW;
int rank;
int blocksize;
int slidesize;
int min_sites;

FILE *infile;
FILE *splitsfile;
FILE *scoresfile;

int nseq;
int nsite;
int nfit;
int nints;
unsigned int *split_taxa;

site_code **ppBase_full;
char *psname;

static void print_banner(void) { printf("\n Flatrank version 1.01\n\n\n"); }

static void print_rank(void) { printf(" Testing for rank %d matrix flattenings.\n", rank); }

static void print_usage(const char *program) {
  printf("   usage: %s [-rRANK]\n", program);
  printf("       OR\n");
  printf("   usage: %s -s -wWINDOW_SIZE -oOFFSET_SIZE -mMIN_NUMBER_SITES [-rRANK]\n", program);
}

/* The value written behind the letter of option arg, converted like strtol
 * and ending the program when it does not fit a signed 32-bit integer. */
static int option_value(const char *arg) {
  // strtol sets errno on overflow but never clears it, so a stale ERANGE would reject a good
  // value.
  errno = 0;
  // Skips the dash and the letter; conversion stops at the first non-digit, so -w12x gives 12 and
  // -wabc gives 0.
  const long v = strtol(arg + 2, NULL, 10);
  // Where long has 32 bits only ERANGE can reveal an overflow; where it is wider, the int bounds
  // catch the rest.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    printf(" The value of option -%c does not fit a signed 32-bit integer.  Exiting.\n", arg[1]);
    exit(1);
  }
  return (int)v;
}

static void missing_value(const char *message) {
  printf("%s\n", message);
  exit(1);
}

static void parse_rank_form(const char *arg) {
  SW = 0;
  print_banner();
  if (arg[0] != '-') {
    printf(" %s is not an option\n\n", arg);
    exit(1);
  }
  if (arg[1] == '\0') {
    printf(" Illegal option \n\n");
    exit(1);
  }
  if (arg[1] != 'r' && arg[1] != 'R') {
    printf(" Illegal option code = %c\n\n", arg[1]);
    exit(1);
  }
  if (arg[2] == '\0') missing_value(" You did not indicate a user-specified rank!\n");
  rank = option_value(arg);
  print_rank();
}

/* One argument of the window forms; the rank is allowed only when
 * rank_allowed. */
static void parse_window_option(const char *arg, int rank_allowed) {
  if (arg[0] != '-') {
    printf("%s is not an option\n", arg);
    exit(1);
  }
  int *target;
  const char *missing;
  switch (arg[1]) {
    case '\0':
    case 's':
    case 'S':
      // These arguments set nothing: the number of arguments, not -s, has already chosen the
      // window form.
      return;
    case 'w':
    case 'W':
      target = &blocksize;
      missing = " You did not indicate a window size!\n";
      break;
    case 'o':
    case 'O':
      target = &slidesize;
      missing = " You did not indicate a slide offset size!\n";
      break;
    case 'm':
    case 'M':
      target = &min_sites;
      missing = " You did not indicate the mininum number of gapless sites needed!\n";
      break;
    case 'r':
    case 'R':
      if (rank_allowed) {
        target = &rank;
        missing = " You did not indicate a user-specified rank!\n";
        break;
      }
      // With four arguments a rank option ends up here and is refused as an illegal code.
      [[fallthrough]];
    default:
      printf("  Illegal option code = %c\n\n", arg[1]);
      exit(1);
  }
  // Only the cases that set both target and missing get this far; the others have returned or
  // exited.
  if (arg[2] == '\0') missing_value(missing);
  *target = option_value(arg);
}

static void reject_window(const char *what, int value) {
  printf(" The %s (%d) must be at least 1.  Exiting.\n", what, value);
  exit(1);
}

static void parse_window_form(int argc, char **argv) {
  const int n = argc - 1;
  // A repeated option overwrites the earlier value, and a setting never given keeps its initial 0,
  // which the checks below reject.
  for (int i = 1; i < argc; i++) parse_window_option(argv[i], n == 5);
  if (min_sites > blocksize) {
    printf("\n The minimum number of sites (%d) can not be larger than the window size (%d).\n",
           min_sites, blocksize);
    printf(" Exiting.\n\n");
    exit(1);
  }
  // Together with the test above, these leave 1 <= min_sites <= blocksize and a slide that always
  // advances.
  if (blocksize < 1) reject_window("window size", blocksize);
  if (slidesize < 1) reject_window("slide", slidesize);
  if (min_sites < 1) reject_window("minimum number of gapless sites", min_sites);
  SW = 1;
  print_banner();
  printf(" Sliding window analysis with parameters:\n");
  printf("     window size is %d\n", blocksize);
  printf("     slide is %d\n", slidesize);
  printf("     %d gapless sites will be required for the window to be used\n\n\n", min_sites);
  // Rank 4 is the default from flatrank_main, so -r4 prints no rank line.
  if (n == 5 && rank != 4) print_rank();
}

void parse_cmdline(int argc, char **argv) {
  switch (argc - 1) {
    case 0:
      SW = 0;
      print_banner();
      return;
    case 1:
      parse_rank_form(argv[1]);
      return;
    case 4:
    case 5:
      parse_window_form(argc, argv);
      return;
    // Two or three arguments fit neither form; argc can also be 0, and then argv[0] is no usable
    // program name.
    default:
      print_usage(argc > 0 ? argv[0] : "flatrank");
      exit(1);
  }
}

static void fail(const char *message) {
  printf("%s", message);
  exit(1);
}

/* Start-up steps 3 to 6: the alignment. */
static void read_infile(void) {
  infile = fopen("infile", "r");
  if (!infile) fail("\tCan't open infile.  Exiting.\n");
  read_header();
  // Guarantees the sliding run at least one window: 100 sites, windows of 40 and a slide of 30
  // give (100 - 40) / 30 + 1 = 3.
  if (SW == 1 && blocksize > nsite) {
    printf(
        " The window size (%d) can not be larger than the number of sites (%d) in"
        " infile.  Exiting.\n",
        blocksize, nsite);
    exit(1);
  }
  // Without windows the whole alignment is a single stretch.
  if (SW == 0) blocksize = nsite;
  /* The records first: nothing the size of the header's numbers is
   * allocated before the file has shown that it holds that much. */
  if (!tables_fit()) fail(" Failure to allocate memory.  Exiting ....\n");
  if (!getSequenceData()) fail(" Can't allocate memory in getSequenceData.  Exiting.\n");
}

/* A bad splitsfile fails before any work and leaves scoresfile alone, so
 * the splits are read whole before scoresfile is opened (and emptied). */
static void open_run_files(void) {
  splitsfile = fopen("splitsfile", "r");
  if (!splitsfile) fail(" Can't open splitsfile.  Exiting.\n");
  read_splits();
  scoresfile = fopen("scoresfile", "w");
  if (!scoresfile) fail(" Can't open scoresfile.  Exiting.\n");
}

/* A scoresfile that could not be written in full (a full disk) must not
 * end in a run that reports success. */
static void close_scoresfile(void) {
  // The error flag must be read before fclose ends the stream, and fclose can itself fail while
  // flushing the last bytes.
  const int write_error = ferror(scoresfile);
  const int close_error = fclose(scoresfile) != 0;
  scoresfile = NULL;
  if (write_error || close_error) fail(" Can't write all the scores to scoresfile.  Exiting.\n");
}

void flatrank_main(int argc, char **argv) {
  // Set before parsing so that an -r option can replace it.
  rank = 4;
  parse_cmdline(argc, argv);
  read_infile();
  open_run_files();
  // Each taxon takes two bits of a 32-bit mask word: taxon 18 falls in word 1, bits 2 and 3.
  nfit = 16;
  nints = mask_words(nseq);
  split_taxa = (unsigned int *)malloc((size_t)nints * sizeof *split_taxa);
  if (!split_taxa) fail("     Can't memalloc split_taxa.\n");

  run_analysis();

  fclose(splitsfile);
  splitsfile = NULL;
  close_scoresfile();
  printf(" Analysis complete. Results have been written to scoresfile.\n\n\n");
  free_Memory();
  exit(0);
}
