#include "scan_file.h"

#include <memory>

#include "byte_source.h"
#include "target.h"

namespace scan {

ScanResult ScanSource(ByteSource& source, const ScanOptions& options, const NameConsumer& consumer,
                      const ProgressCallback& progress) {
  // The scanner holds a 20 KB buffer: keep it off the caller's stack.
  auto scanner = std::make_unique<NameScanner>(consumer, options);
  ScanResult result;
  ScanProgress state{0, source.size(), false};

  for (;;) {
    // Fill the chunk: a pipe or a terminal delivers short reads long before
    // its end, so only End or an error cuts a chunk short. A source that
    // stalls has what it delivered so far scanned first, so that its names
    // show while the caller waits; any split of the stream finds the same.
    unsigned char* const chunk = scanner->chunkBuffer();
    std::size_t filled = 0;
    ByteSource::Status last = ByteSource::Status::Data;
    std::string error;
    while (filled < ChunkSize) {
      ByteSource::Result r = source.read(chunk + filled, ChunkSize - filled);
      last = r.status;
      if (r.status == ByteSource::Status::Data) {
        filled += r.count;
      } else if (r.status == ByteSource::Status::Pending) {
        if (filled > 0) {
          last = ByteSource::Status::Data;
          break;
        }
        state.bytesRead = result.bytesRead;
        state.totalBytes = source.size();
        state.waiting = true;
        if (progress && !progress(state)) break;
      } else {
        error = std::move(r.error);
        break;
      }
    }

    // Whatever arrived is scanned, even when the read then failed.
    scanner->scanChunk(filled);
    result.bytesRead += filled;
    state.bytesRead = result.bytesRead;
    state.totalBytes = source.size();
    state.waiting = false;

    switch (last) {
      case ByteSource::Status::Data:
        break;
      case ByteSource::Status::End:
        scanner->finish();
        return result;
      case ByteSource::Status::Pending:
        scanner->finish();
        result.status = ScanStatus::Stopped;
        return result;
      case ByteSource::Status::Error:
        scanner->finish();
        result.status = ScanStatus::ReadFailed;
        result.error = std::move(error);
        return result;
    }
    if (progress && !progress(state)) {
      scanner->finish();
      result.status = ScanStatus::Stopped;
      return result;
    }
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
