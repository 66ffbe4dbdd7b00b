#ifndef ZEMBREL_SCAN_REPORT_H_
#define ZEMBREL_SCAN_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan_file.h"

namespace scan {

// The fixed texts of the report, UTF-8.
inline constexpr std::string_view kHeaderText = "検索ﾌｧｲﾙ:";
inline constexpr std::string_view kSpacerLine = "  ";
inline constexpr std::string_view kClosingSpacerLine = " ";
inline constexpr std::string_view kNothingFoundText = "見つかりませんでした !";
inline constexpr std::string_view kFoundText = " 個見つかりました !";
inline constexpr std::string_view kOpenFailedText = "ﾌｧｲﾙを開けませんでした !";
inline constexpr std::string_view kReadFailedText = " 個見つかりましたが、読み込みｴﾗｰで中断しました !";
inline constexpr std::string_view kStoppedText = " 個見つかりましたが、ｷｬﾝｾﾙで中断しました !";

// Where the report goes, line by line.
//
// ScanAndReport calls Clear() once, then AddLine() for every line in order,
// each name line as soon as the name is found, on the scanning thread. The
// text passed to AddLine() has no line terminator and is valid only during the
// call. It is UTF-8, except that the header line carries the path's bytes as
// given, which need not be. The window's text area and the command line's
// output are the real sinks.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Empties the report.
  virtual void Clear() = 0;
  // Appends `text` as the new last line.
  virtual void AddLine(std::string_view text) = 0;
};

// Returns the report line for the `number`th name: numbers below 10 get one
// space in front so that they line up with two-digit ones.
std::string FormatNameLine(std::size_t number, std::string_view name);

// Returns the hash under which FoundNames files `name`; public so that tests
// can make names that collide.
std::uint32_t NameHash(std::string_view name);

// The distinct names of one scan in the order found.
//
// Built for the scan's hot path, where most names are repeats: an open-
// addressing table answers "seen before?" mostly with one probe and one
// comparison, and the names sit packed in large blocks instead of one
// allocation each.
class FoundNames {
 public:
  FoundNames() = default;
  FoundNames(const FoundNames&) = delete;
  FoundNames& operator=(const FoundNames&) = delete;

  // Stores `name` unless it is already stored (compared byte by byte).
  // Returns true when it was new.
  bool AddFoundName(std::string_view name);

  // Forgets every name.
  void clear();

  // Returns the number of names stored.
  std::size_t FoundCount() const { return m_names.size(); }

  // Returns the names in the order found; they stay valid until clear().
  const std::vector<std::string_view>& names() const { return m_names; }

 private:
  // A stored name as the table sees it; `text` is null in an empty slot.
  struct Slot {
    const char* text = nullptr;
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
  };

  // Copies `name` into the blocks, which never move, and returns the copy.
  std::string_view store(std::string_view name);
  // Doubles the table and places every stored name again.
  void grow();

  std::vector<std::string_view> m_names;
  // The stored copy of the name of the last call.
  std::string_view m_last;
  std::vector<Slot> m_slots;
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_blockUsed = 0;
  std::size_t m_blockSize = 0;
};

struct ReportResult {
  ScanResult scan;
  std::size_t foundCount = 0;
};

// A distinct name, as ScanNames hands it out at its first occurrence.
struct NewName {
  // 1 for the first distinct name of the scan, then 2, 3, ... without gaps.
  std::size_t number;
  // The name's text; valid only during the call.
  std::string_view name;
  // Where the first occurrence starts in the file, and how it is written.
  std::uint64_t offset;
  Encoding encoding;
};

// Receives each distinct name of a scan once, in the order found, on the
// scanning thread, while the scan goes on.
using NewNameHandler = std::function<void(const NewName&)>;

// Scans the file at `path` ("-" for standard input) and hands every distinct
// name to `onNew` once, numbered in the order found. Two occurrences are the
// same name when their texts are the same byte for byte, whatever their
// encodings; every output of the programs is built on this. Never throws for
// the file's sake; returns how the scan ended and how many names it found.
ReportResult ScanNames(const std::string& path, const NewNameHandler& onNew,
                       const ProgressCallback& progress = {}, const ScanOptions& options = {});

// ScanNames over an open source.
ReportResult ScanNames(ByteSource& source, const NewNameHandler& onNew,
                       const ProgressCallback& progress = {}, const ScanOptions& options = {});

// Returns the report's last line for a scan that ended as `result` says.
std::string SummaryLine(const ReportResult& result);

// Writes the complete report for the file at `path` into `sink`: header, two
// spacer lines, one numbered line per distinct name as it is found, a spacer
// and the summary. Never throws for the file's sake; returns how it went.
ReportResult ScanAndReport(const std::string& path, ReportSink& sink,
                           const ProgressCallback& progress = {},
                           const ScanOptions& options = {});

// ScanAndReport over an open source; `path` is only shown in the header.
ReportResult ScanAndReport(ByteSource& source, std::string_view path, ReportSink& sink,
                           const ProgressCallback& progress = {},
                           const ScanOptions& options = {});

}  // namespace scan

#endif  // ZEMBREL_SCAN_REPORT_H_
