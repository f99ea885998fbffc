// The front end of dining-transcript: reads a transcript from a file or
// standard input as it arrives, prints one row per tick as soon as the tick's
// released line has been read, then a summary and the verdict as the last
// line, and draws the run as SVG when asked. Runs on the main thread.
//
// Exit status: 0 for a sound transcript, 1 for one cut short or faulty, 2
// for a usage error or input or output that cannot be read or written (one
// "dining-transcript: ..." line on standard error).

#ifndef DINING_TRANSCRIPT_TOOL_H_
#define DINING_TRANSCRIPT_TOOL_H_

#include <chrono>
#include <optional>
#include <string>

namespace dining {

inline constexpr int kExitSound = 0;
inline constexpr int kExitNotSound = 1;
inline constexpr int kExitTrouble = 2;

// What one invocation of dining-transcript asks for.
struct ToolInvocation {
  bool showHelp = false;     // --help or -h
  bool showVersion = false;  // --version
  std::string error;         // a usage error, as one line without a prefix
  std::string transcript;    // the file to read; "-" or empty: standard input
  std::string svgPath;       // with --svg: where to draw the run
  std::string htmlPath;      // with --html: where to write its page
  bool live = false;         // --live: one screen, redrawn as lines arrive
  bool roundTable = false;   // --round-table: the live view's second layout
  // --pace SECONDS: a replay, each tick's lines spread over this long.
  std::optional<std::chrono::nanoseconds> pace;
};

// REQUIRES: argv holds argc strings, the program name first.
ToolInvocation ParseToolCommandLine(int argc, const char* const argv[]);

// Carries out `invocation` and returns the exit status.
int RunTool(const ToolInvocation& invocation);

}  // namespace dining

#endif  // DINING_TRANSCRIPT_TOOL_H_
