#ifndef ZEMBREL_SCAN_ARCHIVE_POSIX_GSF_LIBRARY_H_
#define ZEMBREL_SCAN_ARCHIVE_POSIX_GSF_LIBRARY_H_

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <string>

#include "library_table.h"

// The functions of libgsf, and of the GLib it brings, that the compound-file
// reader calls, each named once.
#define ZEMBREL_GSF_FUNCTIONS(X)   \
  X(g_error_free)                  \
  X(g_log_set_default_handler)     \
  X(g_object_unref)                \
  X(gsf_infile_child_by_index)     \
  X(gsf_infile_msole_get_class_id) \
  X(gsf_infile_msole_new)          \
  X(gsf_infile_name_by_index)      \
  X(gsf_infile_num_children)       \
  X(gsf_init)                      \
  X(gsf_input_memory_new)          \
  X(gsf_input_read)                \
  X(gsf_input_remaining)           \
  X(gsf_input_seek)                \
  X(gsf_input_size)                \
  X(gsf_input_stdio_new)           \
  X(gsf_input_stdio_new_FILE)

namespace scan {

// libgsf's functions, typed by its own headers and called through this
// table, so that only a run that opens a compound file loads the library and
// what it pulls in (GLib, GObject, libxml2).
struct GsfLibrary {
  static constexpr LibraryName kName{"libgsf-1.so.114", "libgsf-1-114"};
  ZEMBREL_GSF_FUNCTIONS(ZEMBREL_LIBRARY_MEMBER)
};

// Loads libgsf on the first call, from any thread, and quiets the warnings
// GLib would print for it. Returns false and sets *err with the reason,
// naming the library and its package, when it cannot be loaded, on every
// call.
bool LoadGsfLibrary(std::string* err);

// Returns the table LoadGsfLibrary() fills; its functions may be called only
// once that has returned true.
const GsfLibrary& GsfFunctions();

}  // namespace scan

#endif  // ZEMBREL_SCAN_ARCHIVE_POSIX_GSF_LIBRARY_H_
