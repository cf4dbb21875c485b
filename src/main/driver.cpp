#include <stdlib.h>

#include "flatrank.h"

void flatrank_main(int, char **) { exit(0); }
