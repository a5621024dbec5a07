#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace kalvore::fuzz {

namespace {
// Made on first use and removed when the process ends; never destroyed
// before that, so the removal can still read it.
const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    auto* path =
        new std::string((std::filesystem::temp_directory_path() / "kalvore-fuzz-XXXXXX").string());
    if (mkdtemp(path->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}
}  // namespace

std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  // One descriptor per name, kept open: each input only truncates and
  // rewrites the file.
  static std::map<std::string, int> open;
  const std::string path = ScratchFolder() + "/" + name;
  auto [at, added] = open.emplace(name, -1);
  if (added) at->second = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int fd = at->second;
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return path;
}

bool CellsAre(const CellMask& mask, const Cell& inside, const Cell& outside) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = console.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (mask[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
        if (cell.fg != inside.fg || cell.bg != inside.bg) return false;
      } else if (cell.ch != outside.ch || cell.fg != outside.fg || cell.bg != outside.bg) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace kalvore::fuzz
