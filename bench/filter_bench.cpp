// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users' filter and order over the largest file the editor
// handles, held in memory: a filter of three conditions and one of plain
// text over every user, and one sort of every user by a column of each
// kind.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "userfile/filter.h"
#include "userfile/record.h"
#include "userfile/schema.h"

namespace {

using namespace kalvore;

constexpr int kUsers = 32767;

// The same numbers on every run, spread as a real file's are.
uint32_t Scrambled(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352D;
  x ^= x >> 15;
  x *= 0x846CA68B;
  return x ^ (x >> 16);
}

const std::vector<UserRecord>& Users() {
  static const std::vector<UserRecord> users = [] {
    const char* const cities[] = {"COLUMBUS, OH", "DAYTON, OH",    "BOSTON, MA", "PORTLAND, OR",
                                  "DENVER, CO",   "ST. LOUIS, MO", "AUSTIN, TX", "MALM\x99"};
    const char* const surnames[] = {"SMITH", "JOHNSON", "MILLER", "BROWN", "TAYLOR", "LEE"};
    std::vector<UserRecord> all;
    all.reserve(kUsers);
    for (uint32_t i = 0; i < kUsers; ++i) {
      const uint32_t r = Scrambled(i);
      UserRecord u{};
      u.fill(' ');
      std::string name;
      for (int k = 0; k < 5; ++k) name += static_cast<char>('A' + (r >> (k * 5)) % 26);
      name += std::string(" ") + surnames[r % 6];
      PutField(u, field::UserName, EncodeText(name, 31));
      PutField(u, field::CityState, EncodeText(cities[(r >> 8) % 8], 24));
      PutField(u, field::SecurityLevel,
               EncodeInt16(i % 10 == 9 ? DeletedLevel : static_cast<int16_t>(r % 20)).data());
      char lastOn[15];
      std::snprintf(lastOn, sizeof lastOn, "%02u-%02u-%02u %02u:%02u", 1 + r % 12,
                    1 + (r >> 4) % 28, (88 + (r >> 9) % 12) % 100, (r >> 13) % 24, (r >> 18) % 60);
      PutField(u, field::LastOn, std::string(lastOn, 14));
      PutField(u, field::SubscriptionDate, PackDate(1990 + r % 10, 1 + r % 12, 1 + r % 28).data());
      PutField(u, field::BytesDownloadedEver, EncodeSingle(static_cast<float>(r % 100000)).data());
      all.push_back(u);
    }
    return all;
  }();
  return users;
}

void RunFilter(benchmark::State& state, const char* text) {
  const FilterReading reading = ReadFilter(text);
  if (!reading.filter) {
    state.SkipWithError(reading.reason.c_str());
    return;
  }
  const std::vector<UserRecord>& users = Users();
  int picked = 0;
  for (auto _ : state) {
    picked = 0;
    for (size_t i = 0; i < users.size(); ++i) {
      picked += FilterMatches(*reading.filter, users[i], static_cast<int>(i + 1)) ? 1 : 0;
    }
    benchmark::DoNotOptimize(picked);
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
  state.counters["picked"] = picked;
}

void BM_FilterThreeConditions(benchmark::State& state) {
  RunFilter(state, "security<10 city~OH last_on<1995-01-01");
}
BENCHMARK(BM_FilterThreeConditions)->Unit(benchmark::kMillisecond);

void BM_FilterPlainText(benchmark::State& state) { RunFilter(state, "smith"); }
BENCHMARK(BM_FilterPlainText)->Unit(benchmark::kMillisecond);

// One sort of every user, from record order, by a column of each kind:
// a name, a city, a number, a date.
void BM_SortByColumn(benchmark::State& state) {
  const SchemaField& column = kSchema[static_cast<size_t>(state.range(0))];
  state.SetLabel(column.name);
  const std::vector<UserRecord>& users = Users();
  std::vector<int> numbers;
  for (auto _ : state) {
    state.PauseTiming();
    numbers.clear();
    for (int n = 1; n <= kUsers; ++n) numbers.push_back(n);
    state.ResumeTiming();
    SortByColumn(column, users, numbers);
    benchmark::DoNotOptimize(numbers.data());
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}

int64_t ColumnIndex(const char* name) {
  return static_cast<int64_t>(FindSchemaField(name) - kSchema.data());
}
BENCHMARK(BM_SortByColumn)
    ->Arg(ColumnIndex("name"))
    ->Arg(ColumnIndex("city"))
    ->Arg(ColumnIndex("security"))
    ->Arg(ColumnIndex("last_on"))
    ->ArgName("column")
    ->Unit(benchmark::kMillisecond);

}  // namespace
