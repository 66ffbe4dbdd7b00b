#ifndef ZEMBREL_CLI_EXIT_STATUS_H_
#define ZEMBREL_CLI_EXIT_STATUS_H_

namespace cli {

// zembrel-scan's exit statuses: grep's convention, so that scripts can tell
// "none found" from "failed".
enum ExitStatus {
  kExitFound = 0,
  kExitNoneFound = 1,
  kExitTrouble = 2,
};

}  // namespace cli

#endif  // ZEMBREL_CLI_EXIT_STATUS_H_
