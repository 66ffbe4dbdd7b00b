// The compound-file reader, on an installer database made by wixl and an
// Office-like file made by gsf createole (compound/make_fixtures.sh, run by
// ctest before these tests), checked against what msitools' msiinfo and
// msidump say about them. The same tests run on Windows, under Wine, with the
// system's structured storage below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compound_file.h"

namespace {

using scan::ByteSource;
using scan::CompoundFile;

const std::string kFixtures = ZEMBREL_COMPOUND_FIXTURES;

std::string fixture(const std::string& name) { return kFixtures + "/" + name; }

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& path) {
  std::istringstream in(readWhole(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Reads `source` to its end; fails the test on an error.
std::string drain(ByteSource& source) {
  std::string bytes;
  char block[1000];
  for (;;) {
    const ByteSource::Result read = source.read(block, sizeof block);
    if (read.status == ByteSource::Status::End) return bytes;
    if (read.status != ByteSource::Status::Data) {
      ADD_FAILURE() << "read failed: " << read.error;
      return bytes;
    }
    bytes.append(block, read.count);
  }
}

std::vector<std::string> namesOf(const CompoundFile& file) {
  std::vector<std::string> names;
  for (const scan::CompoundStream& stream : file.streams()) names.push_back(stream.name);
  return names;
}

// Returns the index of the stream named `name`, or streams().size().
std::size_t find(const CompoundFile& file, const std::string& name) {
  const std::vector<std::string> names = namesOf(file);
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Bytes in memory, seekable, handed out in pieces of at most 1000 bytes with
// a Pending answer before each, and failing for good once `failAt` bytes of
// it have been read, as a spooled member may.
class SeekableMemory : public ByteSource {
 public:
  explicit SeekableMemory(std::string data, std::size_t failAt = std::string::npos)
      : m_data(std::move(data)), m_failAt(failAt) {}

  Result read(void* buffer, std::size_t size) override {
    m_pending = !m_pending;
    if (m_pending) return {Status::Pending, 0, {}};
    if (m_at >= m_failAt) return {Status::Error, 0, "Input/output error"};
    if (m_at >= m_data.size()) return {Status::End, 0, {}};
    const std::size_t n =
        std::min({size, std::size_t{1000}, m_data.size() - m_at, m_failAt - m_at});
    std::copy_n(m_data.data() + m_at, n, static_cast<char*>(buffer));
    m_at += n;
    return {Status::Data, n, {}};
  }
  std::optional<std::uint64_t> size() const override { return m_data.size(); }
  bool seek(std::uint64_t offset) override {
    if (offset > m_data.size()) return false;
    m_at = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  std::string m_data;
  std::size_t m_failAt;
  std::size_t m_at = 0;
  bool m_pending = false;
};

class CompoundFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(readWhole(fixture("setup.msi")).empty())
        << "no fixtures in " << kFixtures << ": ctest makes them (compound/make_fixtures.sh)";
  }

  std::unique_ptr<CompoundFile> open(const std::string& name) {
    std::string err;
    std::unique_ptr<CompoundFile> file = scan::OpenCompoundFile(fixture(name), &err);
    EXPECT_NE(file, nullptr) << err;
    return file;
  }
};

TEST_F(CompoundFileTest, InstallerDatabaseListsMsiToolsNames) {
  const std::unique_ptr<CompoundFile> msi = open("setup.msi");
  ASSERT_NE(msi, nullptr);
  EXPECT_TRUE(msi->installerDatabase());
  std::set<std::string> tables;
  std::set<std::string> streams;
  for (const scan::CompoundStream& stream : msi->streams()) {
    if (stream.table) {
      ASSERT_TRUE(stream.name.starts_with('[') && stream.name.ends_with(']')) << stream.name;
      tables.insert(stream.name.substr(1, stream.name.size() - 2));
    } else {
      streams.insert(stream.name);
    }
  }
  // msiinfo prints the summary information's leading U+0005 as it is.
  std::set<std::string> wantStreams;
  for (std::string name : linesOf(fixture("streams.txt"))) {
    if (name.starts_with('\x05')) name = "\\x05" + name.substr(1);
    wantStreams.insert(name);
  }
  EXPECT_EQ(streams, wantStreams);
  // Every table with rows, and the database's own tables of tables, columns
  // and strings.
  const std::vector<std::string> withRows = linesOf(fixture("tables.txt"));
  std::set<std::string> wantTables(withRows.begin(), withRows.end());
  wantTables.insert({"_Columns", "_StringData", "_StringPool", "_Tables"});
  EXPECT_EQ(tables, wantTables);
  // In the byte order of the names, whichever system lists them.
  const std::vector<std::string> names = namesOf(*msi);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(CompoundFileTest, StreamsHoldMsidumpsBytes) {
  const std::unique_ptr<CompoundFile> msi = open("setup.msi");
  ASSERT_NE(msi, nullptr);
  // make_fixtures.sh names the summary information's copy without its
  // leading U+0005.
  const struct {
    const char* stream;
    const char* dumped;
  } kStreams[] = {{"product.cab", "streams/product.cab"},
                  {"\\x05SummaryInformation", "streams/SummaryInformation"}};
  for (const auto& [stream, dumped] : kStreams) {
    SCOPED_TRACE(stream);
    const std::size_t index = find(*msi, stream);
    ASSERT_LT(index, msi->streams().size());
    std::string err;
    const std::unique_ptr<ByteSource> source = msi->openStream(index, &err);
    ASSERT_NE(source, nullptr) << err;
    const std::string want = readWhole(fixture(dumped));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(msi->streams()[index].size, want.size());
    EXPECT_EQ(source->size(), want.size());
    EXPECT_EQ(drain(*source), want);
    // Read again from its start, as an archive reader does.
    ASSERT_TRUE(source->seek(0));
    EXPECT_EQ(drain(*source), want);
  }
}

TEST_F(CompoundFileTest, StringsComeApartAsMsidumpsTablesHoldThem) {
  const std::unique_ptr<CompoundFile> msi = open("setup.msi");
  ASSERT_NE(msi, nullptr);
  std::string err;
  const std::unique_ptr<ByteSource> strings = msi->openStream(find(*msi, "[_StringData]"), &err);
  ASSERT_NE(strings, nullptr) << err;
  const std::string text = drain(*strings);
  EXPECT_EQ(strings->size(), text.size());
  // Each string ends in a zero byte, so "lib.dll" no longer runs into the
  // string after it.
  ASSERT_TRUE(text.ends_with('\0'));
  std::set<std::string> pool;
  std::istringstream in(text);
  for (std::string string; std::getline(in, string, '\0');) {
    EXPECT_FALSE(string.empty());
    pool.insert(string);
  }
  // Every value of a string column that msidump writes out is one of them:
  // an .idt file has the column names, their types (s, l: strings) and the
  // keys before its rows.
  int checked = 0;
  for (const std::string& table : linesOf(fixture("tables.txt"))) {
    const std::vector<std::string> idt = linesOf(fixture("dump/" + table + ".idt"));
    ASSERT_GT(idt.size(), 3u) << table;
    std::vector<std::string> types;
    std::istringstream typeLine(idt[1]);
    for (std::string type; std::getline(typeLine, type, '\t');) types.push_back(type);
    for (std::size_t row = 3; row < idt.size(); ++row) {
      std::istringstream fields(idt[row]);
      std::size_t column = 0;
      for (std::string value; std::getline(fields, value, '\t'); ++column) {
        if (column >= types.size() || value.empty()) continue;
        const char kind =
            static_cast<char>(std::tolower(static_cast<unsigned char>(types[column][0])));
        if (kind != 's' && kind != 'l') continue;
        EXPECT_EQ(pool.count(value), 1u) << table << ": " << value;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_EQ(pool.count("lib.dll"), 1u);
  EXPECT_EQ(pool.count("other.dll"), 1u);
  // Read again from its start, and from within the second string.
  ASSERT_TRUE(strings->seek(0));
  EXPECT_EQ(drain(*strings), text);
  const std::size_t second = text.find('\0') + 1;
  ASSERT_TRUE(strings->seek(second + 1));
  EXPECT_EQ(drain(*strings), text.substr(second + 1));
  EXPECT_FALSE(strings->seek(text.size() + 1));
  EXPECT_EQ(msi->openStream(msi->streams().size(), &err), nullptr);
}

TEST_F(CompoundFileTest, SourceGivesWhatThePathGives) {
  const std::unique_ptr<CompoundFile> byPath = open("setup.msi");
  ASSERT_NE(byPath, nullptr);
  std::string err;
  SeekableMemory bytes(readWhole(fixture("setup.msi")));
  const std::unique_ptr<CompoundFile> bySource = scan::OpenCompoundFile(bytes, &err);
  ASSERT_NE(bySource, nullptr) << err;
  EXPECT_EQ(namesOf(*bySource), namesOf(*byPath));
  for (std::size_t i = 0; i < byPath->streams().size(); ++i) {
    const std::unique_ptr<ByteSource> a = byPath->openStream(i, &err);
    const std::unique_ptr<ByteSource> b = bySource->openStream(i, &err);
    ASSERT_TRUE(a && b) << err;
    EXPECT_EQ(drain(*a), drain(*b)) << byPath->streams()[i].name;
  }
}

TEST_F(CompoundFileTest, SourceThatFailsIsAnErrorNotData) {
  // The source fails past its first half: the file is refused, or the
  // streams whose bytes lie there fail (the Windows reader reads lazily).
  const std::string msi = readWhole(fixture("setup.msi"));
  SeekableMemory bytes(msi, msi.size() / 2);
  std::string err;
  const std::unique_ptr<CompoundFile> file = scan::OpenCompoundFile(bytes, &err);
  if (!file) {
    EXPECT_EQ(err, "Input/output error");
    return;
  }
  bool failed = false;
  for (std::size_t i = 0; i < file->streams().size(); ++i) {
    const std::unique_ptr<ByteSource> source = file->openStream(i, &err);
    if (!source) {
      failed = true;
      continue;
    }
    char block[4096];
    for (;;) {
      const ByteSource::Result read = source->read(block, sizeof block);
      if (read.status == ByteSource::Status::Error) failed = true;
      if (read.status != ByteSource::Status::Data) break;
    }
  }
  EXPECT_TRUE(failed);
}

TEST_F(CompoundFileTest, OtherCompoundFilesKeepTheirNamesAndStorages) {
  const std::unique_ptr<CompoundFile> doc = open("office.doc");
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(doc->installerDatabase());
  // U+3801 stays itself outside an installer database; the storages'
  // streams are listed under their paths, and a control character escaped.
  const std::vector<std::string> want = {"ObjectPool/_1234/Ole10Native", "WordDocument",
                                         "\\x01CompObj", "\xE3\xA0\x81"};
  EXPECT_EQ(namesOf(*doc), want);
  for (const scan::CompoundStream& stream : doc->streams()) EXPECT_FALSE(stream.table);
  std::string err;
  const std::unique_ptr<ByteSource> word = doc->openStream(1, &err);
  ASSERT_NE(word, nullptr) << err;
  EXPECT_EQ(drain(*word), readWhole(fixture("office/WordDocument")));
}

TEST_F(CompoundFileTest, TableTellsAnInstallerDatabaseWithoutItsClass) {
  const std::unique_ptr<CompoundFile> file = open("tables.cf");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->installerDatabase());
  EXPECT_EQ(namesOf(*file), (std::vector<std::string>{"WordDocument", "[abc]"}));
  EXPECT_TRUE(file->streams()[1].table);
}

TEST_F(CompoundFileTest, RefusesWhatIsNoCompoundFile) {
  const std::string msi = readWhole(fixture("setup.msi"));
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"text", "see setup.inf and lib.dll\n"},
      {"signature alone", std::string(scan::kCompoundFileMagic)},
      {"header alone", msi.substr(0, 512)},
  };
  for (const auto& [what, bytes] : kCases) {
    SCOPED_TRACE(what);
    const std::string path = fixture("broken.bin");
    std::ofstream(path, std::ios::binary) << bytes;
    std::string err;
    EXPECT_EQ(scan::OpenCompoundFile(path, &err), nullptr);
    EXPECT_FALSE(err.empty());
  }
}

TEST_F(CompoundFileTest, TruncatedFileNeverPassesForWhole) {
  // Cut at the middle, an .msi may still open, but some of what its
  // directory promises is no longer there: that must be an error, never
  // bytes made up.
  const std::string msi = readWhole(fixture("setup.msi"));
  const std::string path = fixture("truncated.msi");
  std::ofstream(path, std::ios::binary) << msi.substr(0, msi.size() / 2);
  std::string err;
  const std::unique_ptr<CompoundFile> cut = scan::OpenCompoundFile(path, &err);
  if (!cut) {
    EXPECT_FALSE(err.empty());
    return;
  }
  bool failed = false;
  for (std::size_t i = 0; i < cut->streams().size() && !failed; ++i) {
    const std::unique_ptr<ByteSource> source = cut->openStream(i, &err);
    if (!source) {
      failed = true;
      break;
    }
    char block[4096];
    for (;;) {
      const ByteSource::Result read = source->read(block, sizeof block);
      if (read.status == ByteSource::Status::Error) failed = true;
      if (read.status != ByteSource::Status::Data) break;
    }
  }
  EXPECT_TRUE(failed);
}

TEST(ShownStreamName, EdgesOfTheNames) {
  const struct {
    const char* raw;
    bool installer;
    const char* shown;
    bool table;
  } kCases[] = {
      // The table mark counts only first; alone it is an unnamed table.
      {"\xE4\xA1\x80", true, "[]", true},
      {"a\xE4\xA1\x80", true, "a\xE4\xA1\x80", false},
      // Not an installer database: nothing decoded, the mark neither.
      {"\xE4\xA1\x80\xE3\xA0\x81", false, "\xE4\xA1\x80\xE3\xA0\x81", false},
      // Ill-formed UTF-8 is passed on byte for byte; control characters are
      // escaped in any compound file.
      {"\xFF\xE3\xA0", true, "\xFF\xE3\xA0", false},
      {"\x7F"
       "Del\x1F",
       false, "\\x7FDel\\x1F", false},
  };
  for (const auto& c : kCases) {
    bool table = !c.table;
    EXPECT_EQ(scan::ShownStreamName(c.raw, c.installer, &table), c.shown) << c.raw;
    EXPECT_EQ(table, c.table) << c.raw;
  }
}

}  // namespace
