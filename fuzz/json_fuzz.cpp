// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any bytes through the JSON reader: no crash; a refusal says where (inside
// the text) and why; a value that is read, written back and read again is
// the same value, written the same way. The array reader, which an import
// reads an export with, agrees with the reader on the whole text: it reads
// to the end exactly when the text is one array, and gives its elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace {

using namespace kalvore;

// Small bounds, so that the fuzzer meets them (no input has as many values
// as the bound on them); the array reader's hold for each element, one
// level below the whole text.
constexpr JsonLimits kElementLimits{6, 100000, 64, 48};
constexpr JsonLimits kWholeLimits{kElementLimits.maxDepth + 1, 100000, 64, 48};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonError error;
  const auto value = ParseJson(text, error, kWholeLimits);
  if (!value) {
    if (error.reason == nullptr || error.offset > size) std::abort();
  } else {
    const std::string written = WriteJson(*value);
    JsonError again;
    const auto back = ParseJson(written, again, kWholeLimits);
    if (!back || !(*back == *value) || WriteJson(*back) != written) std::abort();
  }

  JsonArrayReader reader;
  reader.text = text;
  reader.limits = kElementLimits;
  std::vector<JsonValue> elements;
  JsonValue element;
  JsonArrayStep step;
  while ((step = NextJsonElement(reader, element, error)) == JsonArrayStep::Element) {
    if (reader.elementOffset >= size) std::abort();
    elements.push_back(element);
  }
  const bool isArray = value && value->kind == JsonValue::Kind::Array;
  if (step == JsonArrayStep::End) {
    if (!isArray || value->items != elements) std::abort();
  } else if (isArray || error.reason == nullptr || error.offset > size) {
    std::abort();
  }
  return 0;
}
