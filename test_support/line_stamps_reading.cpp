/*
 * Turns the file of binary stamps back into LineStamp values and counts the line stamps later than
 * the earliest signal stamp.
 */
#include <fstream>
#include <iterator>

#include "line_stamps.h"

namespace dining {

const char* const kLineStampsLibrary = DINING_LINE_STAMPS_LIBRARY;

std::vector<LineStamp> ReadLineStamps(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<LineStamp> stamps;
  // A partial record at the end fails the read and is dropped.
  for (LineStamp stamp;
       file.read(reinterpret_cast<char*>(&stamp), sizeof stamp);) {
    stamps.push_back(stamp);
  }
  return stamps;
}

long LinesBegunAfterTheSignal(const std::vector<LineStamp>& stamps) {
  std::int64_t signalled = -1;
  for (const LineStamp& stamp : stamps) {
    // Takes the smallest time, as file order may differ: signals at 50 and 40 give 40.
    if (stamp.signal != 0 && (signalled < 0 || stamp.nanoseconds < signalled)) {
      signalled = stamp.nanoseconds;
    }
  }
  long after = 0;
  for (const LineStamp& stamp : stamps) {
    after +=
        signalled >= 0 && stamp.signal == 0 && stamp.nanoseconds > signalled
            ? 1
            : 0;
  }
  return after;
}

}  // namespace dining
