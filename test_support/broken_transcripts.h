// Transcripts for the judge's tests: a sound run of two philosophers, a sound
// run whose second thread could not start, and a table of transcripts that
// each break the protocol in one way, with the verdict the judge must give.
// Shared by the judge's unit tests and the end-to-end tests of the tool.

#ifndef DINING_TEST_SUPPORT_BROKEN_TRANSCRIPTS_H_
#define DINING_TEST_SUPPORT_BROKEN_TRANSCRIPTS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace dining {

using Lines = std::vector<std::string>;

// The lines, each ended by a newline.
std::string Join(const Lines& lines);

// The lines of `text`, whose last line ends with a newline: Join undone.
Lines LinesOf(const std::string& text);

// The first `count` of `lines`.
// REQUIRES: count <= lines.size().
Lines FirstLines(const Lines& lines, std::size_t count);

// A sound run of two philosophers: three ticks, philosopher 0 eating first.
extern const Lines kTwoPhilosophers;

// A sound run of one philosopher that could not start the second one.
extern const Lines kOneStartedOfTwo;

// A transcript and the verdict line the judge must give it.
struct BrokenTranscript {
  const char* name;
  std::string transcript;
  std::string verdict;  // what dining-transcript writes last
};

// Every way of breaking the protocol the judge tells apart, once each.
std::vector<BrokenTranscript> BrokenTranscripts();

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_BROKEN_TRANSCRIPTS_H_
