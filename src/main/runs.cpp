#include "flatrank.h"

void run_analysis(void) {}
