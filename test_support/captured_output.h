// Captures what this process writes to standard output while a piece of code
// runs, for tests that run simulations in-process. Standard output is sent to
// a temporary file at the descriptor level, so every thread's stdio lines are
// caught, in the order the stream wrote them.
//
// REQUIRES: the caller is the only thread using standard output outside
// `body`, and every thread that `body` starts has ended when `body` returns.

#ifndef DINING_TEST_SUPPORT_CAPTURED_OUTPUT_H_
#define DINING_TEST_SUPPORT_CAPTURED_OUTPUT_H_

#include <functional>
#include <string>

namespace dining {

// Runs `body` and returns everything it wrote to standard output.
std::string CaptureStandardOutput(const std::function<void()>& body);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_CAPTURED_OUTPUT_H_
