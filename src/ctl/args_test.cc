/*
 * One empty test; building it shows that the header compiles on its own.
 */
#include "ctl/args.h"
#include <gtest/gtest.h>
TEST(Placeholder, args) {}
