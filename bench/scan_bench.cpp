// Throughput of the name scanner and of the name list over in-memory data,
// without file reads. The scans run with each search the processor supports
// (argument 0 portable, 1 AVX2, 2 AVX-512) beside BM_CopyOnly, the copy into
// the chunk buffer that every scan includes, as reading does; argument 1 is
// 1 for scans that look for UTF-16LE names too (--wide).
//
// ZEMBREL_BENCH_FILES=a:b adds BM_ScanFile over up to 64 MiB of each file, and
// for each whole file, read through the file system as zembrel-scan reads it:
// the scan alone, the scan with the SHA-256 of --sha256 in the same pass, and
// `sha256sum` of the same file (real time, one process per run).
//
// BM_Sha256 hashes in-memory data chunk by chunk, as HashingSource does, and
// BM_ScanHashedBinaryLike scans and hashes each chunk, for comparison with
// BM_ScanBinaryLike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "hashing_source.h"
#include "name_scanner.h"
#include "found_names.h"
#include "scan_file.h"
#include "sha256.h"
#include "target.h"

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
  const char* names[] = {"KERNEL32.dll", "USER32.dll", ".text",
                         "libfoo.so.1",  "msvcrt.DLL", "C:\\WINDOWS\\SYSTEM\\FOO.DLL",
                         ".rela.dyn",    "gmon.out"};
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
// too when state.range(1) is 1, and with the extra NameBytes of Windows names
// (--name-bytes='-+()~') when state.range(2) is 1.
void scanData(benchmark::State& state, const std::string& data) {
  const auto isa = static_cast<scan::SearchIsa>(state.range(0));
  if (isa > scan::bestSearchIsa()) {
    state.SkipWithError("this processor lacks the instructions");
    return;
  }
  std::uint64_t names = 0;
  scan::ScanOptions options;
  options.wide = state.range(1) != 0;
  if (state.range(2) != 0) options.nameBytes = "-+()~";
  scan::NameScanner scanner([&](std::string_view, std::uint64_t, scan::Encoding) { ++names; },
                            options);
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

// SHA-256 over the data, one chunk at a time.
void BM_Sha256(benchmark::State& state) {
  const std::string data = binaryLikeData(kSize);
  std::string hex;
  for (auto _ : state) {
    scan::Sha256 hash;
    for (std::size_t pos = 0; pos < data.size(); pos += scan::ChunkSize) {
      hash.update(data.data() + pos, std::min(scan::ChunkSize, data.size() - pos));
    }
    std::string err;
    hex = hash.finish(&err);
  }
  benchmark::DoNotOptimize(hex);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// The scan and the hash of each chunk in turn, as a scan with --sha256 runs.
void BM_ScanHashedBinaryLike(benchmark::State& state) {
  const std::string data = binaryLikeData(kSize);
  std::uint64_t names = 0;
  scan::NameScanner scanner([&](std::string_view, std::uint64_t, scan::Encoding) { ++names; });
  std::string hex;
  for (auto _ : state) {
    scanner.reset();
    scan::Sha256 hash;
    for (std::size_t pos = 0; pos < data.size(); pos += scan::ChunkSize) {
      const std::size_t n = std::min(scan::ChunkSize, data.size() - pos);
      hash.update(data.data() + pos, n);
      scanner.feed(data.data() + pos, n);
    }
    scanner.finish();
    std::string err;
    hex = hash.finish(&err);
  }
  benchmark::DoNotOptimize(names);
  benchmark::DoNotOptimize(hex);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// Scans the file at `path` as zembrel-scan does, hashing it too when `hash`.
void scanRealFile(benchmark::State& state, const std::string& path, bool hash) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::string err;
    const std::unique_ptr<scan::ByteSource> file = scan::OpenTarget(scan::Target(path), {}, &err);
    if (!file) {
      state.SkipWithError(err.c_str());
      return;
    }
    scan::HashingSource hashing(*file);
    scan::ByteSource& source = hash ? static_cast<scan::ByteSource&>(hashing) : *file;
    const scan::ScanResult result =
        scan::ScanSource(source, {}, [](std::string_view, std::uint64_t, scan::Encoding) {});
    bytes += result.bytesRead;
    std::string hex;
    if (hash && !hashing.sha256(&hex, &err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    benchmark::DoNotOptimize(hex);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// `sha256sum` of the file at `path`, as the peer to compare with.
void sha256sumFile(benchmark::State& state, const std::string& path) {
  const std::string command = "sha256sum -- '" + path + "' >/dev/null";
  std::uint64_t bytes = 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sha256sum failed");
      return;
    }
    bytes += size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The name list under the load of a name-dense text: 40 000 distinct names,
// each met ten times in random order, read one after the other from memory
// as the scanner hands them over.
void BM_AddFoundNames(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<std::string> names;
  for (int i = 0; i < 40000; ++i) {
    const std::string name =
        "include/sys/part" + std::to_string(rng() % 100000) + "_" + std::to_string(i) + ".htm";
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
// Every search, without and with the UTF-16LE names, without and with the
// extra NameBytes.
void scanArgs(benchmark::internal::Benchmark* b) { b->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}}); }

BENCHMARK(BM_ScanRandom)->Apply(scanArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBinaryLike)->Apply(scanArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTextLike)->Apply(scanArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddFoundNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanHashedBinaryLike)->Unit(benchmark::kMillisecond);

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
    benchmark::RegisterBenchmark(
        ("BM_ScanFile/" + path).c_str(),
        [data = fileData(path, 64 << 20)](benchmark::State& state) { scanData(state, data); })
        ->Apply(scanArgs)
        ->Unit(benchmark::kMillisecond);
    // Real time: the reads and the other process are what is measured.
    benchmark::RegisterBenchmark(
        ("BM_ReadAndScanFile/" + path).c_str(),
        [path](benchmark::State& state) { scanRealFile(state, path, false); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("BM_ReadScanAndHashFile/" + path).c_str(),
        [path](benchmark::State& state) { scanRealFile(state, path, true); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Sha256sumFile/" + path).c_str(),
                                 [path](benchmark::State& state) { sha256sumFile(state, path); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
