#ifndef ZEMBREL_OUTPUT_STAGED_TEXT_H_
#define ZEMBREL_OUTPUT_STAGED_TEXT_H_

#include <string>

namespace output {

// A piece of output that is printed once in the whole run: the first job, in
// the order of the FILEs, that holds its key prints its text. Kept apart from
// a job's output until the job's turn to print, so that which job that is
// does not depend on the number of threads.
struct StagedText {
  std::string key;
  std::string text;
};

}  // namespace output

#endif  // ZEMBREL_OUTPUT_STAGED_TEXT_H_
