// Throughput of the name scanner and of the name list over in-memory data,
// without file reads. The scans run with each search the processor supports
// (argument 0 portable, 1 AVX2, 2 AVX-512) beside BM_CopyOnly, the copy into
// the chunk buffer that every scan includes, as reading does; argument 1 is
// 1 for scans that look for UTF-16LE names too (--wide).
//
// ZEMBREL_BENCH_FILES=a:b adds BM_ScanFile over up to 64 MiB of each file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "name_scanner.h"
#include "found_names.h"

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

// Reads the first `limit` bytes of the file at `path`.
std::string fileData(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string data(std::istreambuf_iterator<char>(in), {});
  if (data.size() > limit) data.resize(limit);
  return data;
}

// Scans `data` with the search that state.range(0) names, for UTF-16LE names
// too when state.range(1) is 1.
void scanData(benchmark::State& state, const std::string& data) {
  const auto isa = static_cast<scan::SearchIsa>(state.range(0));
  if (isa > scan::bestSearchIsa()) {
    state.SkipWithError("this processor lacks the instructions");
    return;
  }
  std::uint64_t names = 0;
  scan::NameScanner scanner([&](std::string_view, std::uint64_t, scan::Encoding) { ++names; },
                            scan::ScanOptions{state.range(1) != 0});
  scanner.setSearchIsa(isa);
  for (auto _ : state) {
    scanner.reset();
    scanner.feed(data.data(), data.size());
    scanner.finish();
  }
  benchmark::DoNotOptimize(names);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

constexpr std::size_t kSize = 16 << 20;

void BM_CopyOnly(benchmark::State& state) {
  const std::string data = randomData(kSize);
  static unsigned char chunk[scan::ChunkSize];
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < data.size(); pos += scan::ChunkSize) {
      std::memcpy(chunk, data.data() + pos, std::min(scan::ChunkSize, data.size() - pos));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_ScanRandom(benchmark::State& state) { scanData(state, randomData(kSize)); }
void BM_ScanBinaryLike(benchmark::State& state) { scanData(state, binaryLikeData(kSize)); }
void BM_ScanTextLike(benchmark::State& state) { scanData(state, textLikeData(kSize)); }

// The name list under the load of a name-dense text: 40 000 distinct names,
// each met ten times in random order, read one after the other from memory
// as the scanner hands them over.
void BM_AddFoundNames(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<std::string> names;
  for (int i = 0; i < 40000; ++i) {
    const std::string name = "include/sys/part" + std::to_string(rng() % 100000) + "_" +
                             std::to_string(i) + ".htm";
    names.insert(names.end(), 10, name);
  }
  std::shuffle(names.begin(), names.end(), rng);
  std::string text;
  std::vector<std::size_t> lengths;
  for (const std::string& name : names) {
    text += name;
    lengths.push_back(name.size());
  }
  for (auto _ : state) {
    scan::FoundNames found;
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
      found.AddFoundName(std::string_view(text).substr(at, length));
      at += length;
    }
    benchmark::DoNotOptimize(found.FoundCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}

BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMillisecond);
// Every search, without and with the UTF-16LE names.
void scanArgs(benchmark::internal::Benchmark* b) { b->ArgsProduct({{0, 1, 2}, {0, 1}}); }

BENCHMARK(BM_ScanRandom)->Apply(scanArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBinaryLike)->Apply(scanArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTextLike)->Apply(scanArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddFoundNames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string files;
  if (const char* env = std::getenv("ZEMBREL_BENCH_FILES")) files = env;
  for (std::size_t start = 0; start < files.size();) {
    std::size_t stop = files.find(':', start);
    if (stop == std::string::npos) stop = files.size();
    const std::string path = files.substr(start, stop - start);
    start = stop + 1;
    if (path.empty()) continue;
    benchmark::RegisterBenchmark(("BM_ScanFile/" + path).c_str(),
                                 [data = fileData(path, 64 << 20)](benchmark::State& state) {
                                   scanData(state, data);
                                 })
        ->Apply(scanArgs)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
