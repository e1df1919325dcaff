#include "ctl/output.h"
#include <gtest/gtest.h>
TEST(Placeholder, output) {}
