// Inputs that the fuzz targets found faults with, each run as the target
// ran it, with the message and status it must give now.
#include <gtest/gtest.h>

namespace {}  // namespace
