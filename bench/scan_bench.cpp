// Throughput of the name scanner over in-memory data, without file reads.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "name_scanner.h"

namespace {

// Random bytes: dots are rare and names almost never occur.
std::string randomData(std::size_t size) {
  std::mt19937_64 rng(42);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

// Like a binary: zero-filled stretches, code-like noise, and a table of
// import names and section names every few kilobytes.
std::string binaryLikeData(std::size_t size) {
  std::mt19937_64 rng(7);
  std::string data;
  const char* names[] = {"KERNEL32.dll", "USER32.dll", ".text", "libfoo.so.1", "msvcrt.DLL",
                         "C:\\WINDOWS\\SYSTEM\\FOO.DLL", ".rela.dyn", "gmon.out"};
  while (data.size() < size) {
    const std::size_t noise = 2048 + rng() % 4096;
    for (std::size_t i = 0; i < noise; ++i) data += static_cast<char>(rng() % 3 ? rng() : 0);
    data.append(512, '\0');
    for (const char* n : names) {
      data += n;
      data += '\0';
    }
  }
  data.resize(size);
  return data;
}

// Like source text and documentation: many dots, many names.
std::string textLikeData(std::size_t size) {
  const std::string para =
      "#include <stdio.h>\n/* See README.txt and config.ini. */ int main(void) { return 0; }\n"
      "The file foo.dll is loaded by bar.exe. Call setup.bat, then see docs/index.htm.\n";
  std::string data;
  while (data.size() < size) data += para;
  data.resize(size);
  return data;
}

void scanData(benchmark::State& state, const std::string& data) {
  std::uint64_t names = 0;
  scan::NameScanner scanner([&](std::string_view, std::uint64_t) { ++names; });
  for (auto _ : state) {
    scanner.reset();
    scanner.feed(data.data(), data.size());
    scanner.finish();
  }
  benchmark::DoNotOptimize(names);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

constexpr std::size_t kSize = 16 << 20;

void BM_ScanRandom(benchmark::State& state) { scanData(state, randomData(kSize)); }
void BM_ScanBinaryLike(benchmark::State& state) { scanData(state, binaryLikeData(kSize)); }
void BM_ScanTextLike(benchmark::State& state) { scanData(state, textLikeData(kSize)); }

BENCHMARK(BM_ScanRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBinaryLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTextLike)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
