/*
 * Checks that a written 5 shows with a space either side.
 */
#include <gtest/gtest.h>
#include "console/console.h"
namespace kalvore { namespace {
TEST(E2e, Placeholder) { ResetConsole(ConsoleMode::Headless); WriteInteger(5); EXPECT_EQ(RowText(1,1,3), " 5 "); }
}}
