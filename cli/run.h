#ifndef ZEMBREL_CLI_RUN_H_
#define ZEMBREL_CLI_RUN_H_

#include "options.h"

namespace cli {

class OutputStream;

// Scans every target the options name (each FILE, and with -r or -R every
// file under its directories) on `options.jobs` threads, printing to
// `stream` what the options ask for, in the order of the targets. Returns
// the exit status: kExitFound, kExitNoneFound, or kExitTrouble when a target
// could not be scanned completely or a write failed (the run then ends at
// once, with a "write error" line on the error stream).
int RunScan(const Options& options, OutputStream& stream);

}  // namespace cli

#endif  // ZEMBREL_CLI_RUN_H_
