#include "member_name.h"

namespace scan {

std::string MemberName(std::string_view path) {
  for (;;) {
    if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with('/')) {
      path.remove_prefix(1);
    } else {
      return std::string(path);
    }
  }
}

std::string StreamMemberName(std::string_view streamName, std::string_view suffix) {
  std::string_view name = streamName.substr(streamName.rfind('/') + 1);
  if (suffix.empty() || name.size() <= suffix.size() || !name.ends_with(suffix)) return "data";
  return std::string(name.substr(0, name.size() - suffix.size()));
}

}  // namespace scan
