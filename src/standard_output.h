// The last step of both programs: flushing standard output, and saying so
// when that or any earlier write to it failed. Call on the main thread, once
// no other thread writes to standard output.

#ifndef DINING_STANDARD_OUTPUT_H_
#define DINING_STANDARD_OUTPUT_H_

#include <string_view>

namespace dining {

// Flushes standard output; returns false, after writing the line
// "PROGRAM: write error: REASON" on standard error, when that or any earlier
// write to it failed.
bool FinishStandardOutput(std::string_view program);

}  // namespace dining

#endif  // DINING_STANDARD_OUTPUT_H_
