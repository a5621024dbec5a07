// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The shared table of typed values through the field editors of the whole
// program: the editor stores what the field check says, byte for byte, or
// refuses with the low tone.
#include <gtest/gtest.h>

#include <string>

#include "display/display.h"
#include "support/harness.h"
#include "support/value_cases.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

const ScreenField& ScreenFieldOf(const char* name) {
  for (const ScreenField& f : kFields) {
    if (std::string(f.field.name) == name) return f;
  }
  throw std::invalid_argument(std::string("no field letter for ") + name);
}

TEST(ModifyEditors, StoreOrRefuseEveryValueOfTheSharedTable) {
  const std::string file = FileOf({MakeUser("JOHN SMITH"), MakeUser("MARY JONES")});
  for (const TypedValueCase& c : TypedValueCases()) {
    const ScreenField& f = ScreenFieldOf(c.field);
    const bool oneKey = f.field.kind == FieldKind::Echo || f.field.kind == FieldKind::Protocol;
    const std::string keys = std::string("M") + f.letter + c.typed + (oneKey ? "" : "\r");
    Session s(file);
    s.Keys(keys);
    s.Run();
    std::string expected = file;
    if (!c.stored.empty()) {
      expected.replace(static_cast<size_t>(f.field.bytes.first - 1), c.stored.size(), c.stored);
    }
    EXPECT_EQ(s.FileBytes(), expected) << c.field << " typed as \"" << c.typed << "\"";
    ASSERT_FALSE(headless.sounds.empty());
    EXPECT_EQ(headless.sounds.back(), c.stored.empty() ? kLowToneSound : kHighToneSound)
        << c.field << " typed as \"" << c.typed << "\"";
  }
}

}  // namespace
}  // namespace kalvore
