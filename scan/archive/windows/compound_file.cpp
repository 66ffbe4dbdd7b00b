// Compound files on Windows, read with the system's own structured storage
// (ole32): the file's bytes reach it through an ILockBytes over the
// ByteSource, so that a member spooled to memory or a temporary file is read
// the same way as a file on disk.

#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compound_file.h"
#include "target.h"
#include "windows/system_text.h"

namespace scan {

namespace {

// Holds one reference to a COM object and releases it.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = other.m_object;
      other.m_object = nullptr;
    }
    return *this;
  }

  T* get() const { return m_object; }
  T** put() {
    reset();
    return &m_object;
  }
  void reset() {
    if (m_object != nullptr) m_object->Release();
    m_object = nullptr;
  }

 private:
  T* m_object = nullptr;
};

// Returns the reason for a failed call of the structured storage.
std::string reasonOf(HRESULT result) { return SystemReason(static_cast<unsigned long>(result)); }

// COM interfaces have no virtual destructor: an object is destroyed by its
// own Release(), never through the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The bytes of a compound file for the structured storage: reads at any
// offset of a seekable ByteSource; writing and locking are refused.
class SourceLockBytes final : public ILockBytes {
 public:
  // Returns a new object with one reference, which the caller releases.
  static SourceLockBytes* create(ByteSource& source, std::uint64_t size) {
    return new SourceLockBytes(source, size);
  }

  // Returns the source's reason for the last read that failed, or "".
  const std::string& failure() const { return m_failure; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ILockBytes)) {
      *object = static_cast<ILockBytes*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&m_references));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG size,
                                   ULONG* read) override {
    ULONG done = 0;
    if (read != nullptr) *read = 0;
    if (offset.QuadPart >= m_size || size == 0) return S_OK;
    if (!m_source.seek(offset.QuadPart)) return STG_E_READFAULT;
    while (done < size) {
      const ByteSource::Result got = m_source.read(static_cast<char*>(buffer) + done, size - done);
      if (got.status == ByteSource::Status::Pending) continue;
      if (got.status == ByteSource::Status::Error) {
        m_failure = got.error;
        return STG_E_READFAULT;
      }
      if (got.status == ByteSource::Status::End) break;
      done += static_cast<ULONG>(got.count);
    }
    if (read != nullptr) *read = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG* written) override {
    if (written != nullptr) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = m_size;
    stat->grfMode = STGM_READ | STGM_SHARE_DENY_WRITE;
    return S_OK;
  }

 private:
  SourceLockBytes(ByteSource& source, std::uint64_t size) : m_source(source), m_size(size) {}
  ~SourceLockBytes() = default;

  ByteSource& m_source;
  std::uint64_t m_size;
  LONG m_references = 1;
  std::string m_failure;
};

#pragma GCC diagnostic pop

// The modes of every storage and stream opened here: read only, and shared
// with no one, as the structured storage asks of direct (untransacted) reads.
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// One stream, read through the structured storage.
class StreamSource : public ByteSource {
 public:
  // Reads `stream`, inside the storages `chain`, of `size` bytes; `bytes`
  // (may be null) is what the file is read through.
  StreamSource(std::vector<ComRef<IStorage>> chain, ComRef<IStream> stream, std::uint64_t size,
               const SourceLockBytes* bytes)
      : m_chain(std::move(chain)), m_stream(std::move(stream)), m_size(size), m_bytes(bytes) {}

  Result read(void* buffer, std::size_t size) override {
    // Read() counts in a ULONG.
    const auto want = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    ULONG got = 0;
    const HRESULT result = m_stream.get()->Read(buffer, want, &got);
    if (FAILED(result)) {
      // The source's own reason, when it failed below the storage.
      if (m_bytes != nullptr && !m_bytes->failure().empty()) {
        return {Status::Error, 0, m_bytes->failure()};
      }
      return {Status::Error, 0, "damaged compound file: " + reasonOf(result)};
    }
    if (got == 0) return {Status::End, 0, {}};
    return {Status::Data, got, {}};
  }

  std::optional<std::uint64_t> size() const override { return m_size; }

  bool seek(std::uint64_t offset) override {
    if (offset > m_size) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SUCCEEDED(m_stream.get()->Seek(to, STREAM_SEEK_SET, nullptr));
  }

 private:
  std::vector<ComRef<IStorage>> m_chain;
  ComRef<IStream> m_stream;
  std::uint64_t m_size;
  const SourceLockBytes* m_bytes;
};

class StorageFile : public CompoundFile {
 public:
  ~StorageFile() override {
    // The storage reads through the lock bytes: it goes first.
    m_root.reset();
    m_bytes.reset();
  }

  // Reads the directory of the compound file at `path`. Returns false with
  // the reason in *err when it cannot be opened, is not one or is damaged.
  bool open(const std::string& path, std::string* err) {
    // Its start is told apart as for a source; the storage itself is opened
    // through the system's file access, since it reads at any offset, which
    // the file source does not offer on Windows.
    const std::unique_ptr<ByteSource> file = OpenTarget(Target{path}, {}, err);
    if (!file) return false;
    if (!LooksLikeCompoundFile(headOf(*file))) {
      *err = "not a compound file";
      return false;
    }
    const HRESULT result =
        ::StgOpenStorage(WidePath(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                         nullptr, 0, m_root.put());
    if (FAILED(result)) {
      *err = failureOf(result);
      return false;
    }
    return list(err);
  }

  // Reads the directory of the compound file in `source`. Returns false with
  // the reason in *err when it is not one or is damaged.
  bool open(ByteSource& source, std::string* err) {
    const std::optional<std::uint64_t> size = source.size();
    if (!source.seek(0) || !size) {
      *err = "cannot read a compound file from a source that cannot seek";
      return false;
    }
    if (!LooksLikeCompoundFile(headOf(source))) {
      *err = "not a compound file";
      return false;
    }
    m_lockBytes = SourceLockBytes::create(source, *size);
    *m_bytes.put() = m_lockBytes;
    const HRESULT result =
        ::StgOpenStorageOnILockBytes(m_bytes.get(), nullptr, kReadMode, nullptr, 0, m_root.put());
    if (FAILED(result)) {
      *err = failureOf(result);
      return false;
    }
    return list(err);
  }

  std::unique_ptr<ByteSource> openRaw(std::size_t index, std::string* err) override {
    std::size_t token = 0;
    if (!tokenOf(index, &token, err)) return nullptr;
    const std::vector<std::wstring>& path = m_paths[token];
    // From the root down the storages, each held as long as the stream:
    // releasing one reverts what is open inside it.
    std::vector<ComRef<IStorage>> chain;
    IStorage* storage = m_root.get();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      ComRef<IStorage> next;
      const HRESULT result =
          storage->OpenStorage(path[i].c_str(), nullptr, kReadMode, nullptr, 0, next.put());
      if (FAILED(result)) {
        *err = failureOf(result);
        return nullptr;
      }
      storage = next.get();
      chain.push_back(std::move(next));
    }
    ComRef<IStream> stream;
    const HRESULT result =
        storage->OpenStream(path.back().c_str(), nullptr, kReadMode, 0, stream.put());
    if (FAILED(result)) {
      *err = failureOf(result);
      return nullptr;
    }
    return std::make_unique<StreamSource>(std::move(chain), std::move(stream),
                                          streams()[index].size, m_lockBytes);
  }

 private:
  // Returns the reason of a failed call: the source's own when it failed
  // below the storage.
  std::string failureOf(HRESULT result) const {
    if (m_lockBytes != nullptr && !m_lockBytes->failure().empty()) return m_lockBytes->failure();
    return "damaged compound file: " + reasonOf(result);
  }

  // Returns the first bytes of `source`, read from where it stands.
  static std::string headOf(ByteSource& source) {
    char head[kCompoundFileMagic.size()] = {};
    std::size_t have = 0;
    while (have < sizeof head) {
      const ByteSource::Result read = source.read(head + have, sizeof head - have);
      if (read.status == ByteSource::Status::Pending) continue;
      if (read.status != ByteSource::Status::Data) break;
      have += read.count;
    }
    return std::string(head, have);
  }

  // Lists the streams of the storage opened at m_root.
  bool list(std::string* err) {
    STATSTG rootStat{};
    bool installer = false;
    if (SUCCEEDED(m_root.get()->Stat(&rootStat, STATFLAG_NONAME))) {
      // A GUID in memory is laid out as the file stores it (little-endian).
      unsigned char clsid[16];
      static_assert(sizeof rootStat.clsid == sizeof clsid);
      std::memcpy(clsid, &rootStat.clsid, sizeof clsid);
      installer = InstallerClass(clsid);
    }
    std::vector<Found> found;
    if (!walk(&found, err)) return false;
    setStreams(std::move(found), installer);
    return true;
  }

  // Lists every stream below the root, depth first without recursion. Each
  // storage stays open while its children are listed: releasing a storage
  // reverts whatever is open inside it.
  bool walk(std::vector<Found>* found, std::string* err) {
    struct Frame {
      ComRef<IStorage> storage;  // empty for the root, which m_root holds
      ComRef<IEnumSTATSTG> entries;
      std::vector<std::wstring> wide;
      std::vector<std::string> path;
    };
    std::vector<Frame> frames(1);
    HRESULT result = m_root.get()->EnumElements(0, nullptr, 0, frames.back().entries.put());
    while (SUCCEEDED(result) && !frames.empty()) {
      Frame& top = frames.back();
      STATSTG stat{};
      ULONG fetched = 0;
      result = top.entries.get()->Next(1, &stat, &fetched);
      if (FAILED(result)) break;
      if (result != S_OK || fetched != 1) {
        result = S_OK;
        frames.pop_back();
        continue;
      }
      const std::wstring name = stat.pwcsName != nullptr ? stat.pwcsName : L"";
      ::CoTaskMemFree(stat.pwcsName);
      std::vector<std::wstring> wide = top.wide;
      wide.push_back(name);
      std::vector<std::string> path = top.path;
      path.push_back(WideToUtf8(name));
      if (stat.type == STGTY_STORAGE) {
        if (path.size() > kMaxStorageDepth) {
          *err = "damaged compound file: storages nested more than " +
                 std::to_string(kMaxStorageDepth) + " deep";
          return false;
        }
        IStorage* parent = top.storage.get() != nullptr ? top.storage.get() : m_root.get();
        Frame inner;
        result =
            parent->OpenStorage(name.c_str(), nullptr, kReadMode, nullptr, 0, inner.storage.put());
        if (SUCCEEDED(result)) {
          result = inner.storage.get()->EnumElements(0, nullptr, 0, inner.entries.put());
        }
        inner.wide = std::move(wide);
        inner.path = std::move(path);
        // `top` is not used past this point: the push may move it.
        frames.push_back(std::move(inner));
        continue;
      }
      if (stat.type != STGTY_STREAM) continue;
      if (found->size() >= kMaxStreams) {
        *err = "damaged compound file: more than " + std::to_string(kMaxStreams) + " streams";
        return false;
      }
      found->push_back({std::move(path), stat.cbSize.QuadPart, m_paths.size()});
      m_paths.push_back(std::move(wide));
    }
    if (FAILED(result)) {
      *err = failureOf(result);
      return false;
    }
    return true;
  }

  // The file's bytes when it came as a source, held by m_bytes.
  SourceLockBytes* m_lockBytes = nullptr;
  ComRef<ILockBytes> m_bytes;
  ComRef<IStorage> m_root;
  // For each token, the names from the root down to the stream.
  std::vector<std::vector<std::wstring>> m_paths;
};

}  // namespace

std::unique_ptr<CompoundFile> OpenCompoundFile(const std::string& path, std::string* err) {
  auto file = std::make_unique<StorageFile>();
  if (!file->open(path, err)) return nullptr;
  return file;
}

std::unique_ptr<CompoundFile> OpenCompoundFile(ByteSource& source, std::string* err) {
  auto file = std::make_unique<StorageFile>();
  if (!file->open(source, err)) return nullptr;
  return file;
}

}  // namespace scan
