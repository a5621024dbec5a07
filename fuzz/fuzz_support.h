// Shared by the fuzz targets: a scratch folder for the files they make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace kalvore::fuzz {

// Writes the bytes to NAME in this process's scratch folder (made once,
// under TMPDIR) and returns its path.
std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size);

// A set of screen cells, [row-1][col-1].
using CellMask = std::array<std::array<bool, kCols>, kRows>;

// True when every cell in `mask` has the colours of `inside` (any
// character) and every other cell equals `outside`. Built without coverage,
// so the check does not slow the fuzzer down.
bool CellsAre(const CellMask& mask, const Cell& inside, const Cell& outside);

}  // namespace kalvore::fuzz
