#include "scan_file.h"

#include <memory>
#include <system_error>

#include "byte_source.h"
#include "read_ahead.h"

namespace scan {

namespace {

// Counts the chunk just scanned and tells whether the scan goes on; when it
// does not, `result` says how it ended.
bool Advance(NameScanner& scanner, const FillResult& fill,
             std::optional<std::uint64_t> totalBytes, const ProgressCallback& progress,
             ScanResult& result) {
  result.bytesRead += fill.count;
  switch (fill.last) {
    case ByteSource::Status::Data:
      if (!progress || progress({result.bytesRead, totalBytes})) return true;
      result.status = ScanStatus::Stopped;
      break;
    case ByteSource::Status::End:
      break;
    case ByteSource::Status::Pending:
      result.status = ScanStatus::Stopped;
      break;
    case ByteSource::Status::Error:
      result.status = ScanStatus::ReadFailed;
      result.error = fill.error;
      break;
  }
  scanner.finish();
  return false;
}

// Reads each chunk straight into the scanner and scans it, one after the
// other. A stalling source has what it delivered so far scanned first, so
// that its names show while the caller waits, and asks the caller whether to
// go on waiting.
ScanResult ScanInTurn(ByteSource& source, NameScanner& scanner, const ProgressCallback& progress) {
  ScanResult result;
  const auto keepWaiting = [&] {
    return !progress || progress({result.bytesRead, source.size()});
  };
  for (;;) {
    const FillResult fill = FillBuffer(source, scanner.chunkBuffer(), ChunkSize, keepWaiting);
    // Whatever arrived is scanned, even when the read then failed.
    scanner.scanChunk(fill.count);
    if (!Advance(scanner, fill, source.size(), progress, result)) return result;
  }
}

// Scans the chunks a ReadAhead fills while it reads the next ones.
ScanResult ScanReadAhead(ReadAhead& reader, NameScanner& scanner) {
  ScanResult result;
  for (;;) {
    FilledChunk& chunk = reader.next();
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    scanner.scanChunk(chunk.slot, chunk.fill.count);
    const bool goOn = Advance(scanner, chunk.fill, std::nullopt, {}, result);
    reader.release();
    if (!goOn) return result;
  }
}

// Reading ahead pays off from the second chunk on. A caller that follows the
// progress may stop the scan or change the file between two chunks, and then
// expects no byte beyond those reported to have been read; a source that may
// stall needs the scan's thread to ask that caller whether to go on waiting.
// Both are read in turn.
bool WorthReadingAhead(const ByteSource& source, const ProgressCallback& progress) {
  if (progress || source.mayStall()) return false;
  const std::optional<std::uint64_t> size = source.size();
  return !size || *size > ChunkSize;
}

}  // namespace

ScanResult ScanSource(ByteSource& source, const NameConsumer& consumer,
                      const ProgressCallback& progress) {
  // The scanner holds a 20 KB buffer: keep it off the caller's stack.
  auto scanner = std::make_unique<NameScanner>(consumer);
  if (WorthReadingAhead(source, progress)) {
    std::unique_ptr<ReadAhead> reader;
    try {
      reader = std::make_unique<ReadAhead>(source);
    } catch (const std::system_error&) {
      // No thread to be had: read in turn.
    }
    if (reader) return ScanReadAhead(*reader, *scanner);
  }
  return ScanInTurn(source, *scanner, progress);
}

ScanResult ScanFile(const std::string& path, const NameConsumer& consumer,
                    const ProgressCallback& progress) {
  FileSource source;
  ScanResult result;
  if (!source.open(path, &result.error)) {
    result.status = ScanStatus::OpenFailed;
    return result;
  }
  // Without a callback nobody could give up, so wait for data as long as it
  // takes; with one, come back to it regularly.
  source.setWaitMs(progress ? kWaitMs : -1);
  return ScanSource(source, consumer, progress);
}

}  // namespace scan
