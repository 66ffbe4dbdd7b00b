#include "scan_file.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "block_reader.h"
#include "byte_source.h"
#include "target.h"

namespace scan {

namespace {

// Returns whether `source` is worth a reading thread of its own: it must be
// large (or of unknown size, as a pipe) and come back from each read (a file,
// or a source that answers Pending, which the progress callback's wait
// makes it do), and a second core must be there to run it.
bool worthReadingAhead(const ByteSource& source, const ScanOptions& options,
                       const ProgressCallback& progress) {
  if (!options.readAhead || std::thread::hardware_concurrency() < 2) return false;
  const std::optional<std::uint64_t> size = source.size();
  return size ? *size >= kReadAheadMinBytes : static_cast<bool>(progress);
}

}  // namespace

ScanResult ScanSource(ByteSource& source, const ScanOptions& options, const NameConsumer& consumer,
                      const ProgressCallback& progress) {
  // The scanner holds a 20 KB buffer: keep it off the caller's stack.
  auto scanner = std::make_unique<NameScanner>(consumer, options);
  ScanResult result;
  ScanProgress state{0, source.size(), false};
  BlockReader reader(source, worthReadingAhead(source, options, progress));

  for (;;) {
    const Block& block = reader.next();
    state.totalBytes = block.sourceSize;
    if (block.status == ByteSource::Status::Pending) {
      // Nothing came for a while: the caller may give up.
      state.waiting = true;
      if (progress && !progress(state)) {
        scanner->finish();
        result.status = ScanStatus::Stopped;
        return result;
      }
      continue;
    }
    state.waiting = false;

    // The block goes to the scanner in chunks of ChunkSize; whatever arrived
    // is scanned, even when the read then failed. The callback hears of every
    // chunk but the last of the stream.
    const bool lastBlock = block.status != ByteSource::Status::Data;
    for (std::size_t done = 0; done < block.count;) {
      const std::size_t n = std::min(ChunkSize, block.count - done);
      scanner->feed(block.data + done, n);
      done += n;
      result.bytesRead += n;
      state.bytesRead = result.bytesRead;
      if (lastBlock && done == block.count) break;
      if (progress && !progress(state)) {
        scanner->finish();
        result.status = ScanStatus::Stopped;
        return result;
      }
    }

    if (!lastBlock) continue;
    scanner->finish();
    if (block.status == ByteSource::Status::Error) {
      result.status = ScanStatus::ReadFailed;
      result.error = block.error;
    }
    return result;
  }
}

ScanResult ScanFile(const std::string& path, const NameConsumer& consumer) {
  ScanResult result;
  const std::unique_ptr<ByteSource> source = OpenTarget(Target{path}, {}, &result.error);
  if (!source) {
    result.status = ScanStatus::OpenFailed;
    return result;
  }
  return ScanSource(*source, {}, consumer);
}

}  // namespace scan
