#ifndef ZEMBREL_SCAN_ARCHIVE_MEMBER_NAME_H_
#define ZEMBREL_SCAN_ARCHIVE_MEMBER_NAME_H_

#include <string>
#include <string_view>

namespace scan {

// Returns the name a member is shown under, from the path its archive gives
// it: without a leading "./" or "/", as the format's own tool extracts it.
std::string MemberName(std::string_view path);

// Returns the name of the one member of a compressed stream that holds no
// archive: the stream's own name `streamName` (a path or a member name)
// without its folder and without `suffix`, the suffix of its compression
// (`changelog.gz` holds `changelog`), or "data" when it does not end so.
std::string StreamMemberName(std::string_view streamName, std::string_view suffix);

}  // namespace scan

#endif  // ZEMBREL_SCAN_ARCHIVE_MEMBER_NAME_H_
