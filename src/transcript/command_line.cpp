/*
 * Turns the arguments of dining-transcript into a ToolInvocation and holds the usage text. The
 * parser walks the arguments once, handing options that carry a value to TakeValue, and stops at
 * the first error. Rules that join two options are checked after the walk, when their order no
 * longer matters. Nothing is printed here: help, version and errors are left in the result for the
 * caller.
 */
#include "transcript/command_line.h"

#include <string_view>

#include "common/options.h"
#include "common/plain_text.h"
#include "common/seconds.h"

namespace dining {

// The range of --pace is written out here, in kSeconds and in the invalid pace message, and
// enforced through kShortestPace and kLongestPace; a change must reach them all.
const char kTranscriptUsage[] =
    "Usage: dining-transcript [OPTIONS] [TRANSCRIPT]\n"
    "       dining-transcript -h | --help\n"
    "       dining-transcript --version\n"
    "\n"
    "Judges the output of a run of dining-philosophers, read from TRANSCRIPT\n"
    "or, when it is absent or -, from standard input, line by line as it\n"
    "arrives. Prints one row per tick as soon as the tick is complete, then\n"
    "how fairly the meals fell, and last the verdict:\n"
    "  sound: ...                   a whole run the program could write (0)\n"
    "  abandoned: ...               a whole run whose thread could not start\n"
    "                               (1)\n"
    "  cut short after line K: ...  every line right, the run unfinished (1)\n"
    "  fault at line K: ...         the first line no correct run holds (1)\n"
    "A run of dining-lab is judged by its own rules, and a whole one ends\n"
    "in 'sound: a lab run of ...', 'deadlock at line K: ...' or 'livelock\n"
    "at line K: ...' (0).\n"
    "The exit status is in brackets; 2 means the command could not be\n"
    "carried out.\n"
    "\n"
    "      --live      on a terminal, one screen redrawn as lines arrive\n"
    "      --pace SECONDS\n"
    "                  with --live, replay a saved run: each tick's lines\n"
    "                  spread over SECONDS, from 0.01 to 60 (also\n"
    "                  --pace=SECONDS)\n"
    "      --round-table\n"
    "                  with --live, the philosophers around a round table\n"
    "      --svg FILE  also draw the run as an SVG timeline into FILE\n"
    "      --html FILE also write a page that replays the run, offline\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "      --          end the options: what follows is the transcript\n"
    "\n"
    "Example: dining-philosophers 5 | dining-transcript --svg run.svg\n"
    "The manual, dining-transcript(1), explains every verdict.\n";

namespace {

// The shortest and the longest tick of a replay (--pace).
constexpr std::chrono::nanoseconds kShortestPace =
    std::chrono::milliseconds(10);
constexpr std::chrono::nanoseconds kLongestPace = std::chrono::seconds(60);

// Whether argv[i] is option `name` (alone, its value next, or with
// "=VALUE"); if so takes its value into `path`, or says in `error` that it
// has none, the option needing `what`.
bool TakeValue(int argc, const char* const argv[], int& i,
               std::string_view name, std::string_view what, std::string& path,
               std::string& error) {
  // `i` is passed by reference so that a value standing in the next argument can be stepped over.
  const OptionValue option = ReadOptionValue(argc, argv, i, name);
  if (!option.named) {
    return false;
  }
  if (option.value) {
    path = *option.value;
  }
  // `--svg=` with nothing behind it counts as lacking its value, just like a `--svg` that ends the
  // command line.
  if (!option.value || (option.attached && path.empty())) {
    error = "option '" + std::string(name) + "' needs " + std::string(what);
  }
  // True even when the value is missing: the argument was this option, so the caller must not try
  // it as another one. The error then ends the caller's loop.
  return true;
}

// Completes the message in TakeValue, as in "option '--svg' needs a file name".
constexpr std::string_view kFileName = "a file name";
constexpr std::string_view kSeconds = "seconds, from 0.01 to 60";

}  // namespace

ToolInvocation ParseToolCommandLine(int argc, const char* const argv[]) {
  ToolInvocation invocation;
  bool optionsEnded = false;
  bool haveTranscript = false;
  std::string paceText;
  // Starts behind the program's name. Stopping at the first error keeps a later one from replacing
  // it.
  for (int i = 1; i < argc && invocation.error.empty(); ++i) {
    const std::string_view argument = argv[i];
    // Once `--` has been seen, this guard fails in each option branch, so `-- --live` names a
    // transcript called "--live".
    if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      invocation.showHelp = true;
    } else if (!optionsEnded && argument == "--version") {
      invocation.showVersion = true;
    } else if (!optionsEnded &&
               (TakeValue(argc, argv, i, "--svg", kFileName, invocation.svgPath,
                          invocation.error) ||
                TakeValue(argc, argv, i, "--html", kFileName,
                          invocation.htmlPath, invocation.error))) {
      // Taken, with its file name.
    } else if (!optionsEnded && TakeValue(argc, argv, i, "--pace", kSeconds,
                                          paceText, invocation.error)) {
      invocation.pace = ReadSeconds(paceText, kShortestPace, kLongestPace);
      // With the value missing, TakeValue has already set the error; the second test keeps "needs
      // seconds" from being overwritten by "invalid pace".
      if (!invocation.pace && invocation.error.empty()) {
        invocation.error = "invalid pace '" + PlainText(paceText) +
                           "': expected seconds from 0.01 to 60, such as 0.5";
      }
    } else if (!optionsEnded && argument == "--live") {
      invocation.live = true;
    } else if (!optionsEnded && argument == "--round-table") {
      invocation.roundTable = true;
    } else if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 &&
               argument.starts_with('-')) {
      // Must follow the known options, since it catches whatever else begins with a dash. A lone
      // `-` is too short to match and goes on to be the transcript, meaning standard input.
      invocation.error = "unknown option '" + PlainText(argument) + "'";
    } else if (haveTranscript) {
      // Tested by a flag rather than by an empty path, so an empty argument also counts as a
      // transcript given.
      invocation.error = "more than one transcript given";
    } else {
      invocation.transcript = argument;
      haveTranscript = true;
    }
  }
  // Checked after the loop because `--pace 0.5 --live` is as good as the reverse order. An earlier
  // error stands, and if both options lack --live, the message names --pace.
  if (invocation.error.empty() && !invocation.live) {
    if (invocation.pace) {
      invocation.error =
          "option '--pace' replays on the live view: give "
          "--live too";
    } else if (invocation.roundTable) {
      invocation.error =
          "option '--round-table' draws the live view: give "
          "--live too";
    }
  }
  return invocation;
}

}  // namespace dining
