// dining-transcript's command line: `dining-transcript [OPTIONS]
// [TRANSCRIPT]`, its options (--svg, --html and --pace each read as --name
// VALUE or --name=VALUE), and the usage that --help prints. Reading it does
// nothing else: what it asks for is carried out by RunTool (tool.h).
//
// Threads: any; ParseToolCommandLine reads only its arguments.

#ifndef DINING_TRANSCRIPT_COMMAND_LINE_H_
#define DINING_TRANSCRIPT_COMMAND_LINE_H_

#include <chrono>
#include <optional>
#include <string>

namespace dining {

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

// What --help prints, whole.
extern const char kTranscriptUsage[];

// The options and at most one TRANSCRIPT, in any order; after "--" only the
// transcript. The first thing wrong is the invocation's error: an unknown
// option, an option without its value or with a value it does not take, a
// second transcript, or --pace or --round-table without --live.
// REQUIRES: argv holds argc strings, the program name first.
ToolInvocation ParseToolCommandLine(int argc, const char* const argv[]);

}  // namespace dining

#endif  // DINING_TRANSCRIPT_COMMAND_LINE_H_
