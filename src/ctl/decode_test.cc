#include "ctl/decode.h"
#include <gtest/gtest.h>
TEST(Placeholder, decode) {}
