/* The program's entry: a subcommand word (or -h, --help, --version) chooses
 * the front end; every other command line is the classic one. */
#include "cli.h"
#include "flatrank.h"

int main(int argc, char **argv) {
  if (argc > 1 && cli_handles(argv[1])) return cli_main(argc, argv);
  cli_guide_classic(argc, argv);
  flatrank_main(argc, argv);
}
