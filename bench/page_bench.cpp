// How long the page of a large run takes to open: dining-transcript --html
// on a real run of kCount philosophers (about 184,000 lines, 4.5 MB), opened
// kRuns times in headless Chromium, with the medians.
//
//   build/release/page_bench [CHROMIUM]
//
// CHROMIUM is the browser to run (default: chromium on the PATH). The run
// is made by the built dining-philosophers with 10 ms ticks (about six
// seconds). Two figures for each open: the page's own time, from the start
// of its navigation to the end of its script's first draw and a layout
// (performance.now() in a script after the page's), and the browser's whole
// time to load the page and take a screenshot, less that of an empty page.
// The target is the page's own time under kTargetSeconds. The exit status
// is 0 when the target is met.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "headless_browser.h"
#include "run_program.h"

namespace dining {
namespace {

constexpr int kCount = 300;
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
// reported none) and the browser's.
struct Open {
  double page = -1;
  double browser = 0;
};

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
  const std::size_t at = run.err.find("opened in ");
  if (at != std::string::npos) {
    open.page = std::strtod(run.err.c_str() + at + 10, nullptr) / 1000;
  }
  return open;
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
  ProgramStart remove;
  remove.program = "/bin/rm";
  RunProgram({"-rf", folder}, remove);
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
  return own < kTargetSeconds ? 0 : 1;
}

}  // namespace
}  // namespace dining

int main(int argc, char** argv) { return dining::Main(argc, argv); }
