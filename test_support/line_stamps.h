// What the preloaded stamping library (line_stamps.cpp) writes, and reading
// it back.

#ifndef DINING_TEST_SUPPORT_LINE_STAMPS_H_
#define DINING_TEST_SUPPORT_LINE_STAMPS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dining {

// One moment in a run of the program.
struct LineStamp {
  std::int64_t nanoseconds = 0;  // on the monotonic clock
  std::int64_t signal = 0;       // 0: a line was begun; else a stop signal
                                 // that the program's handler has taken
};

// The built library, to preload.
extern const char* const kLineStampsLibrary;

// The stamps in the file at `path`, in the order they were written.
std::vector<LineStamp> ReadLineStamps(const std::string& path);

// The lines begun after the program's handler took the first stop signal:
// at most the one that held the stream's lock then.
long LinesBegunAfterTheSignal(const std::vector<LineStamp>& stamps);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_LINE_STAMPS_H_
