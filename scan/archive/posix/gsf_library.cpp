#include "posix/gsf_library.h"

#include "posix/shared_library.h"

namespace scan {

namespace {

// GLib writes the warnings of its libraries to standard error; those of
// libgsf on a damaged file would stand between the scan's own lines. The
// reader's errors reach the caller through its GError instead.
void dropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

bool LoadGsfLibrary(std::string* reason) {
  const auto findAll = [](SharedLibrary& library, GsfLibrary& table, std::string* err) {
    if (!(true ZEMBREL_GSF_FUNCTIONS(ZEMBREL_LIBRARY_FIND))) return false;
    table.gsf_init();
    table.g_log_set_default_handler(&dropLogMessage, nullptr);
    return true;
  };
  return LazyLibrary<GsfLibrary>::load(GsfLibrary::kName, findAll, reason);
}

const GsfLibrary& GsfFunctions() { return LazyLibrary<GsfLibrary>::functions(); }

}  // namespace scan
