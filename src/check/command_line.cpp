/*
 * Turns argv into one CheckInvocation in three passes: options up to "--" or the first argument
 * that is none, then what is left as the program, then the checks that need the whole line.
 * OptionReader holds the parser's own index and result by reference, so both sides see one
 * position and one error. Numeric text goes through Positive, Bytes or CountList, which give
 * nothing for bad input and leave the message to the reader. A non-empty error ends the reading
 * and guards the later checks, so the first message is the one returned.
 */
#include "check/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/options.h"
#include "common/plain_text.h"

namespace dining {

// The defaults in brackets are plain text, not built from the code: the counts, repeats, memory
// and the 256 processes repeat CheckInvocation's initialisers and kProcessesBesides, and have to
// be changed with them. A const array at namespace scope would be private to this source but for
// the extern declaration in the header.
const char kCheckUsage[] =
    "Usage: dining-check [OPTIONS] [--] PROGRAM [ARG...]\n"
    "       dining-check [OPTIONS] --class DIR\n"
    "       dining-check -h | --help\n"
    "       dining-check --version\n"
    "\n"
    "Runs PROGRAM, an implementation of the dining philosophers' line\n"
    "protocol in any language, through the protocol's cases, each a fresh\n"
    "run of PROGRAM ARG... and the case's arguments: no argument, two and\n"
    "three, a count of 0, each count of --counts --repeat times, a count\n"
    "with blanks and a sign and one with letters after it, and counts that\n"
    "are not valid. Each run's output is judged as dining-transcript judges\n"
    "it, its exit status and standard error are checked, and its time is\n"
    "held against the ticks it shows (a second each). Prints one line per\n"
    "case, pass or FAIL and why (SKIP: not graded, the grader fell behind),\n"
    "then 'N passed, M failed'.\n"
    "With --class, grades each entry of DIR, one student's submission (a\n"
    "folder holding an executable 'run' or a one-line 'command' file, or an\n"
    "executable file), and prints one line per student, then the class's.\n"
    "\n"
    "      --counts LIST  the counts to run, separated by commas (1,2,3,5)\n"
    "      --repeat K     run each count K times (3)\n"
    "      --jobs J       at most J runs at once (every run at once); of a\n"
    "                     class, J students' cases (as many as the\n"
    "                     machine can time: see the manual)\n"
    "      --junit FILE   also write the results as JUnit XML into FILE\n"
    "      --keep DIR     keep each run's output, errors and picture in DIR\n"
    "      --memory SIZE  the memory of each run (1G; or unlimited)\n"
    "      --processes N  the processes and threads of each run at once\n"
    "                     (256 more than its count)\n"
    "      --cpu SECONDS  the CPU time of each run, all its processes\n"
    "                     together (its deadline and two seconds)\n"
    "      --cpus N       the CPUs each run may keep busy at once (2)\n"
    "      --start-up SECONDS  the most a run may take to its first line,\n"
    "                     and a run of no philosophers in all (5)\n"
    "      --read-only DIR  show DIR read-only in every run's box too\n"
    "      --class DIR    grade the class in DIR instead of one PROGRAM\n"
    "      --resume FILE  with --class: keep each student's grade in FILE as\n"
    "                     it ends, and grade only those it does not hold\n"
    "      --csv FILE     with --class: write a row per student and case\n"
    "      --html FILE    with --class: write the class's page\n"
    "      --feedback DIR  with --class: write a feedback file per student\n"
    "      --no-sandbox   run without a box: only a program you trust\n"
    "  -h, --help         print this help and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "Each run is boxed with bubblewrap (bwrap): namespaces of its own, no\n"
    "terminal, the system's folders and its own read-only, a fresh working\n"
    "folder, a cleared environment, capped memory, processes, output and\n"
    "time, in a cgroup of its own where the machine offers one; nothing it\n"
    "starts outlives it. Without bwrap nothing runs.\n"
    "Exit status: 0 every case passed, 1 one failed, 2 trouble or a case\n"
    "not graded; with --class, 0 every student passed, 1 a student failed\n"
    "or was refused, 2 trouble or a case not graded.\n"
    "Example: dining-check python3 philosophers.py\n"
    "The manual, dining-check(1), explains every case.\n";

namespace {

// A whole number from 1 to `most`, in decimal digits alone.
std::optional<std::int64_t> Positive(std::string_view text, std::int64_t most) {
  std::int64_t value = 0;
  // Ten characters hold at most 9999999999, so the sum below cannot overflow 64 bits, whatever
  // `most` is. Leading zeros count towards the ten: "007" is 7, while eleven characters are
  // refused even when their value is small.
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= most ? std::optional(value) : std::nullopt;
}

// A size in bytes: digits with an optional K, M or G after them (powers of
// 1024), from 1 MiB to 1 TiB; or "unlimited", which is 0.
std::optional<std::uint64_t> Bytes(std::string_view text) {
  if (text == "unlimited") {
    // An engaged optional holding 0, which CheckInvocation::memory takes as no cap; a size typed
    // as 0 fails in Positive instead, so the two cannot be confused.
    return 0;
  }
  std::uint64_t unit = 1;
  if (!text.empty()) {
    constexpr std::string_view kUnits = "KMG";
    if (const std::size_t at = kUnits.find(text.back());
        at != std::string_view::npos) {
      // The place in "KMG" gives the power: K is at 0 and makes 1 << 10, M at 1 makes 1 << 20, G
      // at 2 makes 1 << 30. A lone "K" leaves empty text, which Positive refuses.
      unit = std::uint64_t{1} << (10 * (at + 1));
      text.remove_suffix(1);
    }
  }
  constexpr std::uint64_t kLeast = std::uint64_t{1} << 20;
  constexpr std::uint64_t kMost = std::uint64_t{1} << 40;
  const auto number = Positive(text, std::int64_t(kMost));
  // Dividing the limit, rather than multiplying first, keeps the product from overflowing. With G
  // the quotient is 1024, so 1024G passes and 1025G does not; at the low end 1024K is exactly 1
  // MiB and passes, while 1023K falls short.
  if (!number || std::uint64_t(*number) > kMost / unit ||
      std::uint64_t(*number) * unit < kLeast) {
    return std::nullopt;
  }
  return std::uint64_t(*number) * unit;
}

// The counts of --counts: whole numbers from 1 to 2147483647, one comma
// between two, none twice.
std::optional<std::vector<std::int32_t>> CountList(std::string_view text) {
  std::vector<std::int32_t> counts;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma left, substr(0, npos) is the whole rest, so the last count takes the same
    // path as the others. An empty piece, as in "1,,2", "1," or an empty list, is refused by
    // Positive.
    const auto count = Positive(text.substr(0, comma), 2147483647);
    if (!count) {
      return std::nullopt;
    }
    // Values are compared, not spellings, so "1,01" is a repeat too. The search is linear in the
    // counts read so far.
    if (std::find(counts.begin(), counts.end(), *count) != counts.end()) {
      return std::nullopt;
    }
    counts.push_back(std::int32_t(*count));
    if (comma == std::string_view::npos) {
      return counts;
    }
    text.remove_prefix(comma + 1);
  }
}

// Reads the options of `argv` into `invocation`, the one at argv[i] at a
// time; the first thing wrong is `invocation`'s error.
struct OptionReader {
  int argc;
  const char* const* argv;
  // The loop's own index in ParseCheckCommandLine, not a copy: the loop adds one to it after each
  // option, so on return from Option it must stand at the last argument that the option used.
  int& i;
  CheckInvocation& invocation;

  // Whether argv[i] is option `name`; sets `value` to its value.
  bool Is(std::string_view name, std::string& value) {
    // A named option without a value still returns true, with the error set and `value` left
    // empty. The caller's branch then runs on empty text, which is why the branches test that the
    // error is empty before they report an invalid value.
    const OptionValue option = ReadOptionValue(argc, argv, i, name);
    if (option.value) {
      value = *option.value;
    } else if (option.named) {
      invocation.error = "option '" + std::string(name) + "' needs a value";
    }
    return option.named;
  }

  // Says that `value` is no value for option `name`, which expects `what`.
  void Invalid(std::string_view name, const std::string& value,
               const char* what) {
    invocation.error = "invalid value '" + PlainText(value) + "' for '" +
                       std::string(name) + "': " + what;
  }

  // The value of option `name`, a whole number from 1 to `most`; none, said
  // as expecting `what`, when it is not one.
  std::optional<std::int64_t> Number(std::string_view name,
                                     const std::string& value,
                                     std::int64_t most, const char* what) {
    const auto number = Positive(value, most);
    // Keeps "needs a value" from being replaced: a missing value arrives here as empty text, which
    // Positive refuses as well.
    if (!number && invocation.error.empty()) {
      Invalid(name, value, what);
    }
    return number;
  }

  // The value of --repeat or --jobs, from 1 to 1000.
  std::optional<std::int64_t> Number(std::string_view name,
                                     const std::string& value) {
    return Number(name, value, 1000, "expected a whole number from 1 to 1000");
  }

  // Reads one option; false when argv[i] is none.
  bool Option() {
    std::string value;
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      // Reading goes on after this, so a later bad option can still set an error beside showHelp.
      invocation.showHelp = true;
    } else if (argument == "--version") {
      invocation.showVersion = true;
    } else if (Is("--counts", value)) {
      if (const auto counts = CountList(value)) {
        // Replaces the whole list, the default 1, 2, 3, 5 included; a second --counts replaces the
        // first rather than adding to it.
        invocation.counts = *counts;
      } else if (invocation.error.empty()) {
        Invalid("--counts", value,
                "expected whole numbers from 1 to 2147483647, separated by "
                "commas, each once");
      }
    } else if (Is("--repeat", value)) {
      if (const auto number = Number("--repeat", value)) {
        invocation.repeat = int(*number);
      }
    } else if (Is("--jobs", value)) {
      if (const auto number = Number("--jobs", value)) {
        // At least 1 when given, so the default 0 still means that --jobs was not used. The same
        // holds for --processes, --cpu and --cpus.
        invocation.jobs = std::size_t(*number);
      }
    } else if (Is("--junit", value)) {
      invocation.junitPath = value;
    } else if (Is("--keep", value)) {
      invocation.keepPath = value;
    } else if (Is("--class", value)) {
      invocation.classFolder = value;
    } else if (Is("--resume", value)) {
      invocation.resumePath = value;
    } else if (Is("--csv", value)) {
      invocation.csvPath = value;
    } else if (Is("--html", value)) {
      invocation.htmlPath = value;
    } else if (Is("--feedback", value)) {
      invocation.feedbackPath = value;
    } else if (argument == "--no-sandbox") {
      invocation.boxed = false;
    } else if (Is("--read-only", value)) {
      // Adds to the list, unlike the other valued options, where the last one given wins.
      invocation.readOnly.push_back(value);
    } else if (Is("--processes", value)) {
      if (const auto number =
              Number("--processes", value, 4194304,
                     "expected a whole number from 1 to 4194304")) {
        invocation.processes = std::uint64_t(*number);
      }
    } else if (Is("--cpu", value)) {
      if (const auto number = Number("--cpu", value, 3600,
                                     "expected whole seconds from 1 to 3600")) {
        invocation.cpuSeconds = std::uint64_t(*number);
      }
    } else if (Is("--cpus", value)) {
      if (const auto number =
              Number("--cpus", value, 1024,
                     "expected a whole number from 1 to 1024")) {
        invocation.cpus = std::uint64_t(*number);
      }
    } else if (Is("--start-up", value)) {
      if (const auto number = Positive(value, 600)) {
        // Whole seconds widen to the field's milliseconds without loss: 5 becomes 5000.
        invocation.startUp = std::chrono::seconds(*number);
      } else if (invocation.error.empty()) {
        Invalid("--start-up", value, "expected whole seconds from 1 to 600");
      }
    } else if (Is("--memory", value)) {
      if (const auto bytes = Bytes(value)) {
        invocation.memory = *bytes;
      } else if (invocation.error.empty()) {
        Invalid("--memory", value,
                "expected a size such as 512M or 2G (K, M and G are powers "
                "of 1024), or 'unlimited'");
      }
    } else if (argument.size() > 1 && argument.starts_with('-')) {
      invocation.error = "unknown option '" + PlainText(argument) + "'";
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

CheckInvocation ParseCheckCommandLine(int argc, const char* const argv[]) {
  CheckInvocation invocation;
  int i = 1;
  OptionReader options{argc, argv, i, invocation};
  for (; i < argc && invocation.error.empty(); ++i) {
    // Tested before Option, which would call "--" unknown. The extra step moves past it, so the
    // program may have a name that starts with a dash.
    if (std::string_view(argv[i]) == "--") {
      ++i;
      break;
    }
    if (!options.Option()) {
      // Leaves i on this argument, which becomes program[0]. In "--repeat 2 python3 -u x.py"
      // reading stops at python3, and -u goes to the program instead of being an unknown option.
      break;
    }
  }
  for (; i < argc && invocation.error.empty(); ++i) {
    invocation.program.emplace_back(argv[i]);
  }
  // Help and version need no program, so they leave before the checks that would demand one. An
  // error leaves here too, which lets the next check assign its message without testing for an
  // earlier one.
  if (!invocation.error.empty() || invocation.showHelp ||
      invocation.showVersion) {
    return invocation;
  }
  const bool ofAClass = !invocation.classFolder.empty();
  if (ofAClass && !invocation.program.empty()) {
    invocation.error =
        "--class grades the folder's submissions: give no "
        "PROGRAM ('" +
        PlainText(invocation.program[0]) + "') beside it";
  } else if (!ofAClass && invocation.program.empty()) {
    invocation.error = "no program to check";
  }
  // Pointers to the fields, so that no path is copied. An option is taken as given when its path
  // is not empty, and a new option that only makes sense for a class belongs in this table.
  const std::pair<const char*, const std::string*> ofTheClass[] = {
      {"--resume", &invocation.resumePath},
      {"--csv", &invocation.csvPath},
      {"--html", &invocation.htmlPath},
      {"--feedback", &invocation.feedbackPath}};
  for (const auto& [name, path] : ofTheClass) {
    // The first match in table order is reported, whatever the order on the command line. With no
    // program either, "no program to check" is already set and stands: "--csv a.csv" alone gives
    // that message, and "--csv a.csv prog" gives this one.
    if (!ofAClass && !path->empty() && invocation.error.empty()) {
      invocation.error = std::string("option '") + name + "' goes with --class";
    }
  }
  return invocation;
}

}  // namespace dining
