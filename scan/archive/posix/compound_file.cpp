// Compound files on Linux, read with libgsf's OLE2 reader (Debian's
// libgsf-1-114). Like libarchive, the library is loaded with dlopen() by the
// first compound file a run opens: it pulls in GLib and GObject, which a run
// without -z has no use for.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compound_file.h"
#include "posix/gsf_library.h"

namespace scan {

namespace {

// The table of libgsf's functions, filled by LoadGsfLibrary(); named as the
// library's own functions, so that the calls read as in its documentation.
const GsfLibrary& g_gsf = GsfFunctions();

// Releases a GObject of libgsf (an input, a storage).
struct ObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_gsf.g_object_unref(object);
  }
};
using InputPtr = std::unique_ptr<GsfInput, ObjectUnref>;
using InfilePtr = std::unique_ptr<GsfInfile, ObjectUnref>;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Returns libgsf's message of `error`, freeing it.
std::string takeMessage(GError* error, const char* fallback) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_gsf.g_error_free(error);
  return message.empty() ? fallback : message;
}

// Every child of an OLE2 storage in libgsf, stream or storage, is itself an
// OLE2 storage object (a GsfInfile); a stream is one without a list of
// children. The cast is what GSF_INFILE() does without its type check.
GsfInfile* asInfile(GsfInput* input) { return reinterpret_cast<GsfInfile*>(input); }

// The most handed to gsf_input_read() at once.
constexpr std::size_t kReadPiece = 1 << 20;

// One stream, read through libgsf.
class StreamSource : public ByteSource {
 public:
  explicit StreamSource(InputPtr input) : m_input(std::move(input)) {}

  Result read(void* buffer, std::size_t size) override {
    const gsf_off_t remaining = g_gsf.gsf_input_remaining(m_input.get());
    if (remaining <= 0 || size == 0) return {Status::End, 0, {}};
    const std::size_t n = std::min({size, kReadPiece, static_cast<std::size_t>(remaining)});
    if (g_gsf.gsf_input_read(m_input.get(), n, static_cast<guint8*>(buffer)) == nullptr) {
      return {Status::Error, 0, "damaged compound file: a stream cannot be read"};
    }
    return {Status::Data, n, {}};
  }

  std::optional<std::uint64_t> size() const override {
    const gsf_off_t size = g_gsf.gsf_input_size(m_input.get());
    return static_cast<std::uint64_t>(std::max<gsf_off_t>(size, 0));
  }

  bool seek(std::uint64_t offset) override {
    const std::optional<std::uint64_t> total = size();
    if (!total || offset > *total) return false;
    // gsf_input_seek() returns true when it fails.
    return !g_gsf.gsf_input_seek(m_input.get(), static_cast<gsf_off_t>(offset), G_SEEK_SET);
  }

 private:
  InputPtr m_input;
};

// Compound files up to this size are copied into memory when they come as a
// source; larger ones into a temporary file.
constexpr std::uint64_t kInMemory = 32u << 20;
constexpr std::size_t kCopyBlock = 64 * 1024;

class GsfCompoundFile : public CompoundFile {
 public:
  // Reads the directory of the compound file in `input`. Returns false with
  // the reason in *err when it is not one or is damaged.
  bool open(InputPtr input, std::string* err) {
    m_input = std::move(input);
    // Told apart here, in the words the Windows reader uses too.
    const guint8* head = g_gsf.gsf_input_read(m_input.get(), kCompoundFileMagic.size(), nullptr);
    if (head == nullptr ||
        !LooksLikeCompoundFile(
            std::string_view(reinterpret_cast<const char*>(head), kCompoundFileMagic.size())) ||
        g_gsf.gsf_input_seek(m_input.get(), 0, G_SEEK_SET)) {
      *err = "not a compound file";
      return false;
    }
    GError* error = nullptr;
    m_root.reset(g_gsf.gsf_infile_msole_new(m_input.get(), &error));
    if (!m_root) {
      *err = "damaged compound file: " + takeMessage(error, "its directory cannot be read");
      return false;
    }
    if (error != nullptr) g_gsf.g_error_free(error);
    guint8 clsid[16] = {};
    const bool installer = g_gsf.gsf_infile_msole_get_class_id(
                               reinterpret_cast<GsfInfileMSOle*>(m_root.get()), clsid) &&
                           InstallerClass(clsid);
    std::vector<Found> found;
    if (!walk(&found, err)) return false;
    setStreams(std::move(found), installer);
    return true;
  }

  std::unique_ptr<ByteSource> openRaw(std::size_t index, std::string* err) override {
    std::size_t token = 0;
    if (!tokenOf(index, &token, err)) return nullptr;
    // From the root down the stream's indices, each storage held until its
    // child is had.
    InputPtr at;
    GsfInfile* storage = m_root.get();
    for (const int child : m_indices[token]) {
      InputPtr next(g_gsf.gsf_infile_child_by_index(storage, child));
      if (!next) {
        *err = "damaged compound file: stream " + streams()[index].name + " cannot be opened";
        return nullptr;
      }
      at = std::move(next);
      storage = asInfile(at.get());
    }
    return std::make_unique<StreamSource>(std::move(at));
  }

  // Copies `source` from where it stands into memory, or into a temporary
  // file once past kInMemory, and returns libgsf's input over the copy; null
  // with the reason in *err.
  InputPtr copyOf(ByteSource& source, std::string* err);

 private:
  // Where the file's bytes are kept when it did not come from a path; they
  // must outlive the storage that reads them, so are declared before it.
  std::vector<unsigned char> m_bytes;
  FilePtr m_spool;

  // Lists every stream below the root, depth first without recursion.
  bool walk(std::vector<Found>* found, std::string* err) {
    struct Open {
      InfilePtr storage;  // null for the root, which m_root holds
      std::vector<std::string> path;
      std::vector<int> indices;
    };
    std::vector<Open> pending;
    pending.push_back({nullptr, {}, {}});
    while (!pending.empty()) {
      Open open = std::move(pending.back());
      pending.pop_back();
      GsfInfile* storage = open.storage ? open.storage.get() : m_root.get();
      const int count = g_gsf.gsf_infile_num_children(storage);
      for (int i = 0; i < count; ++i) {
        const char* raw = g_gsf.gsf_infile_name_by_index(storage, i);
        InputPtr child(g_gsf.gsf_infile_child_by_index(storage, i));
        if (raw == nullptr || !child) {
          *err = "damaged compound file: an entry of its directory cannot be read";
          return false;
        }
        std::vector<std::string> path = open.path;
        path.emplace_back(raw);
        std::vector<int> indices = open.indices;
        indices.push_back(i);
        if (g_gsf.gsf_infile_num_children(asInfile(child.get())) >= 0) {
          if (path.size() > kMaxStorageDepth) {
            *err = "damaged compound file: storages nested more than " +
                   std::to_string(kMaxStorageDepth) + " deep";
            return false;
          }
          pending.push_back(
              {InfilePtr(asInfile(child.release())), std::move(path), std::move(indices)});
          continue;
        }
        if (found->size() >= kMaxStreams) {
          *err = "damaged compound file: more than " + std::to_string(kMaxStreams) + " streams";
          return false;
        }
        const gsf_off_t size = g_gsf.gsf_input_size(child.get());
        found->push_back({std::move(path), static_cast<std::uint64_t>(std::max<gsf_off_t>(size, 0)),
                          m_indices.size()});
        m_indices.push_back(std::move(indices));
      }
    }
    return true;
  }

  // Released in this order: the storage, then the input it reads (the
  // members are destroyed in reverse).
  InputPtr m_input;
  InfilePtr m_root;
  // For each token, the child indices from the root down to the stream.
  std::vector<std::vector<int>> m_indices;
};

InputPtr GsfCompoundFile::copyOf(ByteSource& source, std::string* err) {
  std::vector<unsigned char> block(kCopyBlock);
  std::uint64_t total = 0;
  for (;;) {
    const ByteSource::Result read = source.read(block.data(), block.size());
    if (read.status == ByteSource::Status::Pending) continue;
    if (read.status == ByteSource::Status::Error) {
      *err = read.error;
      return nullptr;
    }
    if (read.status == ByteSource::Status::End) break;
    total += read.count;
    if (!m_spool && total > kInMemory) {
      m_spool.reset(std::tmpfile());
      if (!m_spool ||
          std::fwrite(m_bytes.data(), 1, m_bytes.size(), m_spool.get()) != m_bytes.size()) {
        *err = std::string("cannot write a temporary file: ") + std::strerror(errno);
        return nullptr;
      }
      std::vector<unsigned char>().swap(m_bytes);
    }
    if (m_spool) {
      if (std::fwrite(block.data(), 1, read.count, m_spool.get()) != read.count) {
        *err = std::string("cannot write a temporary file: ") + std::strerror(errno);
        return nullptr;
      }
    } else {
      m_bytes.insert(m_bytes.end(), block.data(), block.data() + read.count);
    }
  }
  if (m_spool) {
    if (std::fflush(m_spool.get()) != 0 || std::fseek(m_spool.get(), 0, SEEK_SET) != 0) {
      *err = std::string("cannot read back a temporary file: ") + std::strerror(errno);
      return nullptr;
    }
    return InputPtr(g_gsf.gsf_input_stdio_new_FILE("compound file", m_spool.get(), TRUE));
  }
  InputPtr input(
      g_gsf.gsf_input_memory_new(m_bytes.data(), static_cast<gsf_off_t>(m_bytes.size()), FALSE));
  if (!input) *err = "cannot read a compound file from memory";
  return input;
}

}  // namespace

std::unique_ptr<CompoundFile> OpenCompoundFile(const std::string& path, std::string* err) {
  if (!LoadGsfLibrary(err)) return nullptr;
  GError* error = nullptr;
  InputPtr input(g_gsf.gsf_input_stdio_new(path.c_str(), &error));
  if (!input) {
    *err = takeMessage(error, "cannot open the file");
    return nullptr;
  }
  if (error != nullptr) g_gsf.g_error_free(error);
  auto file = std::make_unique<GsfCompoundFile>();
  if (!file->open(std::move(input), err)) return nullptr;
  return file;
}

std::unique_ptr<CompoundFile> OpenCompoundFile(ByteSource& source, std::string* err) {
  if (!LoadGsfLibrary(err)) return nullptr;
  auto file = std::make_unique<GsfCompoundFile>();
  InputPtr input = file->copyOf(source, err);
  if (!input) return nullptr;
  if (!file->open(std::move(input), err)) return nullptr;
  return file;
}

}  // namespace scan
