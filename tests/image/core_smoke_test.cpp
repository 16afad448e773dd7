/*
 * Builds a 2 × 2 image and checks its width, showing the library links.
 */
#include <gtest/gtest.h>
#include "image/core/image.h"
TEST(Smoke, Builds) { img::Image i(2, 2); EXPECT_EQ(i.width(), 2); }
