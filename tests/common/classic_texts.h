// The classic program's first and last lines, as its tests expect them.
#ifndef CLASSIC_TEXTS_H
#define CLASSIC_TEXTS_H

const char kBanner[] = "\n Flatrank version 1.01\n\n\n";
const char kClosing[] = " Analysis complete. Results have been written to scoresfile.\n\n\n";

#endif
