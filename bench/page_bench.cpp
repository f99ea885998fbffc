// How long a large page takes to open: dining-transcript --html on a real
// run of kCount philosophers (about 184,000 lines, 4.5 MB), and the class
// page of dining-check --class for kStudents students (ClassPage), each
// opened kRuns times in headless Chromium, with the medians.
//
//   build/release/page_bench [CHROMIUM]
//
// CHROMIUM is the browser to run (default: chromium on the PATH). The run
// is made by the built dining-philosophers with 10 ms ticks (about six
// seconds). Two figures for each open of the replay page: the page's own
// time, from the start of its navigation to the end of its script's first
// draw and a layout (performance.now() in a script after the page's), and
// the browser's whole time to load the page and take a screenshot, less
// that of an empty page. The class is made up: of every three students one
// passes its 21 cases, one fails 15 of them at line 20 of its runs (20
// lines kept of each, and a replay link), one fails 3; for it, the page's
// own time to open and, after, to sort the students by their failures.
// The target is each page's own time under kTargetSeconds. The exit status
// is 0 when both targets are met.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/class_reports.h"
#include "headless_browser.h"
#include "run_program.h"

namespace dining {
namespace {

constexpr int kCount = 300;
constexpr int kStudents = 200;
constexpr int kRuns = 5;
constexpr double kTargetSeconds = 1.0;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One open of `html` in Chromium: the page's own seconds (negative when it
// reported none), the browser's, and the seconds of a sort, if the page
// made one.
struct Open {
  double page = -1;
  double browser = 0;
  double sort = -1;
};

// The seconds the browser's log says after `label`; negative when it says
// none.
double Reported(const std::string& log, const std::string& label) {
  const std::size_t at = log.find(label);
  return at == std::string::npos
             ? -1
             : std::strtod(log.c_str() + at + label.size(), nullptr) / 1000;
}

Open OpenPage(const char* chromium, const std::string& folder,
              const std::string& html) {
  const std::string profile = folder + "/profile";
  const std::string png = folder + "/shot.png";
  std::vector<std::string> arguments = HeadlessBrowserArguments(profile);
  arguments.insert(arguments.end(), {"--enable-logging=stderr", "--v=0",
                                     "--window-size=1400,1000",
                                     "--screenshot=" + png, "file://" + html});
  ProgramStart start;
  start.program = chromium;
  const ProgramRun run = RunProgram(arguments, start);
  std::remove(png.c_str());
  ProgramStart remove;
  remove.program = "/bin/rm";
  RunProgram({"-rf", profile}, remove);
  Open open;
  open.browser = run.elapsed.count();
  open.page = Reported(run.err, "opened in ");
  open.sort = Reported(run.err, "sorted in ");
  return open;
}

// A case of the made-up class: failed at line 20 of its run, or passed.
CaseOutcome MadeUpCase(int number, bool failed) {
  CaseOutcome check;
  check.name = "count " + std::to_string(number) + ", run 1";
  check.seconds = 3.01;
  if (!failed) {
    check.status = "pass";
    check.reason = "3 ticks, one each 1.00 s as its lines came";
    return check;
  }
  check.status = "FAIL";
  check.reason =
      "fault at line 20: 'Philosopher 0 state: 2': philosopher 0 shown in "
      "state 2, which it could not hold then: its lines allow 0 or 1";
  for (int line = 1; line < 20; ++line) {
    check.lines.push_back("Philosopher " + std::to_string(line % 5) +
                          " is thinking...");
  }
  check.lines.emplace_back("Philosopher 0 state: 2");
  check.faultyLine = 20;
  check.replay = "replays/" + check.name + ".html";
  return check;
}

std::vector<StudentOutcome> MadeUpClass() {
  std::vector<StudentOutcome> students(kStudents);
  for (int i = 0; i < kStudents; ++i) {
    StudentOutcome& student = students[std::size_t(i)];
    student.name = "student " + std::to_string(i);
    const int failing = i % 3 == 0 ? 0 : i % 3 == 1 ? 15 : 3;
    for (int number = 0; number < 21; ++number) {
      student.cases.push_back(MadeUpCase(number, number >= 21 - failing));
    }
    student.failed = failing;
    student.passed = 21 - failing;
  }
  return students;
}

// The class page's figures: the median of its own time to open, and of its
// sort by failures after; true when the first is under the target.
bool MeasureClassPage(const char* chromium, const std::string& folder) {
  std::string html = ClassPage(MadeUpClass(), "A class of 200");
  const double megabytes = double(html.size()) / 1e6;
  html.insert(html.rfind("</body>"),
              "<script>document.body.offsetHeight; console.log('opened in ' "
              "+ performance.now()); const sortStart = performance.now(); "
              "document.querySelectorAll('#students > thead button')[2]"
              ".click(); document.body.offsetHeight; console.log('sorted in ' "
              "+ (performance.now() - sortStart));</script>\n");
  const std::string page = folder + "/class.html";
  WriteWhole(page, html);
  std::vector<double> opened;
  std::vector<double> sorted;
  for (int run = 0; run < kRuns; ++run) {
    const Open open = OpenPage(chromium, folder, page);
    if (open.page < 0 || open.sort < 0) {
      std::fprintf(stderr, "page_bench: the class page reported no time\n");
      return false;
    }
    opened.push_back(open.page);
    sorted.push_back(open.sort);
  }
  const double own = Median(opened);
  std::printf(
      "The class page of %d students (21 cases each, 2 in 3 failing some; "
      "page %.1f MB), opened %d times in headless Chromium, medians:\n"
      "  the page's own time, navigation to its first layout %6.3f s "
      "(target under %.1f s)\n"
      "  then its sort by failures, to the next layout       %6.3f s\n",
      kStudents, megabytes, kRuns, own, kTargetSeconds, Median(sorted));
  return own < kTargetSeconds;
}

int Main(int argc, char** argv) {
  const char* chromium = argc > 1 ? argv[1] : "/usr/bin/chromium";
  std::string folder = "/tmp/page_bench.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("page_bench: mkdtemp");
    return 2;
  }
  const std::string transcript = folder + "/run.txt";
  const std::string written = folder + "/page.html";
  WriteWhole(transcript, "");
  ProgramStart philosophers;
  philosophers.standardOutputPath = transcript;
  philosophers.deadline = std::chrono::seconds(600);
  std::printf("making a run of %d philosophers with 10 ms ticks...\n", kCount);
  if (RunProgram({"--tick", "0.01", std::to_string(kCount)}, philosophers)
          .exitStatus != 0) {
    std::fprintf(stderr, "page_bench: the run failed\n");
    return 2;
  }
  ProgramStart tool;
  tool.program = kDiningTranscript;
  const ProgramRun drawn = RunProgram({"--html", written, transcript}, tool);
  std::string html = ReadWhole(written);
  const std::string run = ReadWhole(transcript);
  const auto lines = std::size_t(std::count(run.begin(), run.end(), '\n'));
  // Reports once the page's script has drawn and a layout is done.
  html.insert(html.rfind("</body>"),
              "<script>document.body.offsetHeight; console.log('opened in ' "
              "+ performance.now());</script>\n");
  const std::string measured = folder + "/measured.html";
  const std::string empty = folder + "/empty.html";
  WriteWhole(measured, html);
  WriteWhole(empty, "<!DOCTYPE html><html><body></body></html>\n");
  std::vector<double> pageSeconds;
  std::vector<double> browserSeconds;
  std::vector<double> emptySeconds;
  for (int run = 0; run < kRuns; ++run) {
    const Open open = OpenPage(chromium, folder, measured);
    if (open.page < 0) {
      std::fprintf(stderr, "page_bench: the page reported no time\n");
      return 2;
    }
    pageSeconds.push_back(open.page);
    browserSeconds.push_back(open.browser);
    emptySeconds.push_back(OpenPage(chromium, folder, empty).browser);
  }
  const double own = Median(pageSeconds);
  std::printf(
      "The page of a run of %d philosophers (%zu lines; page %.1f MB; "
      "written in %.2f s), opened %d times in headless Chromium, medians:\n"
      "  the page's own time, navigation to its first draw  %6.3f s "
      "(target under %.1f s)\n"
      "  the browser's whole load and screenshot            %6.3f s\n"
      "  the same for an empty page                         %6.3f s\n"
      "  the difference                                     %6.3f s\n",
      kCount, lines, double(html.size()) / 1e6, drawn.elapsed.count(), kRuns,
      own, kTargetSeconds, Median(browserSeconds), Median(emptySeconds),
      Median(browserSeconds) - Median(emptySeconds));
  const bool classMet = MeasureClassPage(chromium, folder);
  ProgramStart remove;
  remove.program = "/bin/rm";
  RunProgram({"-rf", folder}, remove);
  return own < kTargetSeconds && classMet ? 0 : 1;
}

}  // namespace
}  // namespace dining

int main(int argc, char** argv) { return dining::Main(argc, argv); }
