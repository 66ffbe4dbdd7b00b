// ArchiveWalk over a format of the test's own, so that the walk is held to
// its contract without libarchive: the order of targets and problems, the
// limits, and how often the target's bytes are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_format.h"
#include "archive_walk.h"
#include "printer.h"
#include "scan_target.h"
#include "spool.h"

namespace {

using namespace std::string_literals;
using scan::ArchiveEntry;
using scan::ByteSource;
using scan::MemberList;
using scan::Sniff;

// Returns `text` with the escapes of the test format undone: "|" is a line
// break, "^" a "|" (so that a member can hold an archive that holds one).
std::string unescape(std::string text) {
  for (char& c : text) {
    if (c == '|') {
      c = '\n';
    } else if (c == '^') {
      c = '|';
    }
  }
  return text;
}

// A seekable source over memory that counts the bytes it delivers.
class CountingSource : public ByteSource {
 public:
  CountingSource(std::string data, bool seekable) : m_data(std::move(data)), m_seekable(seekable) {}
  Result read(void* buffer, std::size_t size) override {
    if (m_at >= m_data.size()) return {Status::End, 0, {}};
    const std::size_t n = std::min(size, m_data.size() - m_at);
    std::memcpy(buffer, m_data.data() + m_at, n);
    m_at += n;
    delivered += n;
    return {Status::Data, n, {}};
  }
  std::optional<std::uint64_t> size() const override { return m_data.size(); }
  bool seek(std::uint64_t offset) override {
    if (!m_seekable || offset > m_data.size()) return false;
    m_at = static_cast<std::size_t>(offset);
    return true;
  }
  std::size_t delivered = 0;

 private:
  std::string m_data;
  bool m_seekable;
  std::size_t m_at = 0;
};

// "FAKE" and a line break, then one line per member, "NAME", a NUL and its
// data (escaped as unescape() reads it), or "!REASON" for damage the list
// goes past, or "NAME?" for a member whose data fails after a few bytes.
class FakeFormat : public scan::ArchiveFormat {
 public:
  bool load(std::string* /*err*/) const override { return true; }
  Sniff sniff(const unsigned char* head, std::size_t size) const override {
    const std::string_view text(reinterpret_cast<const char*>(head), size);
    return text.starts_with("FAKE\n") ? Sniff::Archive : Sniff::NotArchive;
  }
  Sniff sniff(ByteSource& /*source*/) const override { return Sniff::NotArchive; }
  std::unique_ptr<MemberList> open(ByteSource& source, std::string_view /*name*/) const override {
    std::string all;
    char buffer[4096];
    for (;;) {
      const ByteSource::Result read = source.read(buffer, sizeof buffer);
      if (read.status != ByteSource::Status::Data) break;
      all.append(buffer, read.count);
    }
    return std::make_unique<Members>(all.substr(5));
  }

 private:
  // A member's data, failing after its first bytes when asked to.
  class Data : public ByteSource {
   public:
    Data(std::string bytes, bool fails) : m_bytes(std::move(bytes)), m_fails(fails) {}
    Result read(void* buffer, std::size_t size) override {
      if (m_at >= m_bytes.size()) {
        return m_fails ? Result{Status::Error, 0, "bad data"} : Result{Status::End, 0, {}};
      }
      const std::size_t n = std::min(size, m_bytes.size() - m_at);
      std::memcpy(buffer, m_bytes.data() + m_at, n);
      m_at += n;
      return {Status::Data, n, {}};
    }

   private:
    std::string m_bytes;
    bool m_fails;
    std::size_t m_at = 0;
  };

  class Members : public MemberList {
   public:
    explicit Members(std::string lines) : m_lines(std::move(lines)) {}
    Step next() override {
      while (m_at < m_lines.size()) {
        std::size_t end = m_lines.find('\n', m_at);
        if (end == std::string::npos) end = m_lines.size();
        const std::string line = m_lines.substr(m_at, end - m_at);
        m_at = end + 1;
        if (line.empty()) continue;
        if (line.starts_with('!')) return {Step::Kind::Problem, {}, nullptr, line.substr(1) + "\n"};
        if (line.ends_with('?')) {
          m_data = std::make_unique<Data>("bad.dll\n", true);
          return {Step::Kind::Member, line.substr(0, line.size() - 1), m_data.get(), {}};
        }
        const std::size_t colon = line.find('\0');
        m_data = std::make_unique<Data>(unescape(line.substr(colon + 1)), false);
        return {Step::Kind::Member, line.substr(0, colon), m_data.get(), {}};
      }
      return {};
    }
    std::uint64_t compressedBytes() const override { return 1; }
    bool memberFailed(std::string_view /*reason*/, bool /*limited*/) override { return true; }

   private:
    std::string m_lines;
    std::size_t m_at = 0;
    std::unique_ptr<Data> m_data;
  };
};

// Remembers the names of each target printed.
class NamesByTarget : public scan::Printer {
 public:
  void begin(const scan::Target& target) override { shown.push_back(scan::DisplayName(target)); }
  void name(const scan::NewName& found) override {
    shown.back() += ' ';
    shown.back() += found.name;
  }
  void end(const scan::ReportResult& /*result*/) override {}
  std::vector<std::string> shown;
};

// What a walk handed out: each target as "NAME NAMES..." (with " [archive]"
// when it said so and " [failed]" when its scan did), each problem as
// "NAME: REASON".
std::vector<std::string> walk(ByteSource& source, const scan::ArchiveLimits& limits = {},
                              const std::vector<const scan::ArchiveFormat*>* formats = nullptr) {
  static const FakeFormat kFake;
  static const std::vector<const scan::ArchiveFormat*> kFormats = {&kFake};
  scan::ArchiveWalk walk(scan::Target{"t"}, source, limits, formats ? *formats : kFormats);
  NamesByTarget printer;
  std::vector<std::string> got;
  ArchiveEntry entry;
  while (walk.next(&entry)) {
    if (entry.kind == ArchiveEntry::Kind::Problem) {
      got.push_back(scan::DisplayName(entry.target) + ": " + entry.reason);
      continue;
    }
    const scan::ReportResult result =
        scan::ScanOpenedTarget(entry.target, *entry.source, {}, printer);
    walk.scanned(result);
    got.push_back(printer.shown.back() + (entry.isArchive ? " [archive]" : "") +
                  (result.scan.status != scan::ScanStatus::Completed ? " [failed]" : ""));
  }
  return got;
}

TEST(ArchiveWalk, HandsOutTheTargetThenItsMembersDepthFirst) {
  CountingSource source(
      "FAKE\na\0one.dll\0\nb\0FAKE|c\0two.dll\0|d\0FAKE^e\0four.dll\0\nf\0three.dll\0\n"s, true);
  const std::vector<std::string> want = {
      "t one.dll two.dll four.dll three.dll [archive]",
      "t!/a one.dll",
      "t!/b two.dll four.dll [archive]",
      "t!/b!/c two.dll",
      "t!/b!/d four.dll [archive]",
      "t!/b!/d!/e four.dll",
      "t!/f three.dll",
  };
  EXPECT_EQ(walk(source), want);
}

// A format that wants loading before it is asked anything, as one over a
// library does; "LATE" and a line break is an archive of no members.
class LateFormat : public scan::ArchiveFormat {
 public:
  bool load(std::string* /*err*/) const override {
    loaded = true;
    return true;
  }
  Sniff sniff(const unsigned char* head, std::size_t size) const override {
    if (!loaded) ++askedUnloaded;
    const std::string_view text(reinterpret_cast<const char*>(head), size);
    return text.starts_with("LATE\n") ? Sniff::Archive : Sniff::NotArchive;
  }
  Sniff sniff(ByteSource& /*source*/) const override { return Sniff::NotArchive; }
  std::unique_ptr<MemberList> open(ByteSource& /*source*/,
                                   std::string_view /*name*/) const override {
    struct None : MemberList {
      Step next() override { return {}; }
      std::uint64_t compressedBytes() const override { return 0; }
      bool memberFailed(std::string_view, bool) override { return true; }
    };
    return std::make_unique<None>();
  }
  mutable bool loaded = false;
  mutable int askedUnloaded = 0;
};

TEST(ArchiveWalk, FormatIsLoadedBeforeItIsAskedAboutAMember) {
  // The target is the first format's, so the walk's start stops before the
  // second; its member is the second's.
  const FakeFormat fake;
  const LateFormat late;
  const std::vector<const scan::ArchiveFormat*> formats = {&fake, &late};
  CountingSource source("FAKE\na\0LATE|one.dll\0\n"s, true);
  const std::vector<std::string> want = {"t one.dll [archive]", "t!/a one.dll [archive]"};
  EXPECT_EQ(walk(source, {}, &formats), want);
  EXPECT_TRUE(late.loaded);
  EXPECT_EQ(late.askedUnloaded, 0);
}

TEST(ArchiveWalk, ProblemsComeInTheirPlaceAndTheRestIsRead) {
  CountingSource source("FAKE\na\0ab.dll\0\n!damaged\nb?\nc\0cd.dll\0\n"s, true);
  const std::vector<std::string> want = {
      "t ab.dll cd.dll [archive]", "t!/a ab.dll", "t: damaged",
      "t!/b bad.dll [failed]",     "t!/c cd.dll",
  };
  EXPECT_EQ(walk(source), want);
}

TEST(ArchiveWalk, LimitsEndNestingAndExpansion) {
  scan::ArchiveLimits limits;
  limits.maxDepth = 1;
  CountingSource nested("FAKE\nb\0FAKE|c\0two.dll\0\nd\0one.dll\0\n"s, true);
  EXPECT_EQ(walk(nested, limits),
            (std::vector<std::string>{
                "t two.dll one.dll [archive]",
                "t!/b two.dll [archive]",
                "t!/b: archive not opened: nested more than 1 levels deep (--max-depth raises "
                "the limit)",
                "t!/d one.dll",
            }));
  // Each member's data counts 1 compressed byte here: 300 bytes are past
  // 100 times that.
  limits = {};
  limits.maxMember = 200;
  CountingSource big("FAKE\na\0"s + std::string(300, '\0') + "one.dll\0\nb\0two.dll\0\n"s, true);
  const std::vector<std::string> got = walk(big, limits);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "t!/a [failed]");
  EXPECT_EQ(got[2], "t!/b two.dll");
}

// Past the bytes read ahead, a target that can seek is read again from its
// start and one that cannot is kept as it is scanned: the same walk, and
// never more than two readings of the target.
TEST(ArchiveWalk, LargeTargetIsReadAtMostTwiceWhetherItSeeksOrNot) {
  const std::string filler(scan::kSniffBytes, '\0');
  const std::string data = "FAKE\na\0"s + filler + "one.dll\0\nb\0two.dll\0\n"s;
  CountingSource seekable(data, true);
  CountingSource pipe(data, false);
  const std::vector<std::string> want = {
      "t one.dll two.dll [archive]",
      "t!/a one.dll",
      "t!/b two.dll",
  };
  EXPECT_EQ(walk(seekable), want);
  EXPECT_EQ(walk(pipe), want);
  EXPECT_LE(seekable.delivered, 2 * data.size());
  EXPECT_EQ(pipe.delivered, data.size());
}

TEST(ArchiveWalk, WhatIsNotAnArchiveIsTheTargetAlone) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, scan::kSniffBytes,
                                 scan::kSniffBytes + 1, 3 * scan::kSniffBytes}) {
    std::string data(size, '\0');
    if (size > 8) data.replace(size - 8, 7, "end.dll");
    CountingSource source(data, size % 2 == 0);
    const std::vector<std::string> got = walk(source);
    ASSERT_EQ(got.size(), 1u) << size;
    EXPECT_EQ(got[0], size > 8 ? "t end.dll" : "t") << size;
    EXPECT_EQ(source.delivered, size) << size;
  }
}

}  // namespace
