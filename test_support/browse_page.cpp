/*
 * Loads a page's text in a headless browser and sorts what the browser printed. The page goes into
 * a temporary HTML file, the chosen browser opens it with a throwaway profile, and these are
 * removed once it has ended. Its output is then read line by line: a report is decoded into the
 * results, and lines that look like console messages are gathered.
 */
#include "browse_page.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "headless_browser.h"
#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

// `text` with each %HH as its byte.
std::string Decoded(const std::string& text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A '%' without two characters after it is copied as it is; "a%20b" gives "a b".
    if (text[at] == '%' && at + 2 < text.size()) {
      decoded += char(std::strtol(text.substr(at + 1, 2).c_str(), nullptr, 16));
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

}  // namespace

ProgramRun RunPatiently(const char* program,
                        const std::vector<std::string>& arguments) {
  ProgramStart start;
  start.program = program;
  start.deadline = std::chrono::seconds(600);
  return RunProgram(arguments, start);
}

Browsed BrowsePage(const char* browser, bool firefox, const std::string& page,
                   WindowSize size, const std::string& screenshot) {
  const TemporaryFile scratch;
  const std::string html = scratch.path + ".html";
  const std::string profile = scratch.path + ".profile";
  const std::string shot =
      screenshot.empty() ? scratch.path + ".png" : screenshot;
  WriteFile(html, page);
  ProgramRun run;
  if (firefox) {
    run = RunPatiently(
        browser, HeadlessFirefoxArguments(profile, size.width, size.height,
                                          shot, "file://" + html));
  } else {
    std::vector<std::string> arguments = HeadlessBrowserArguments(profile);
    arguments.insert(arguments.end(),
                     {"--enable-logging=stderr", "--v=0",
                      "--window-size=" + std::to_string(size.width) + "," +
                          std::to_string(size.height),
                      "--screenshot=" + shot, "file://" + html});
    run = RunPatiently(browser, arguments);
  }
  std::remove(html.c_str());
  if (screenshot.empty()) {
    std::remove(shot.c_str());
  }
  // The profile is a directory with contents, which std::remove would not delete.
  RunPatiently("/bin/rm", {"-rf", profile});
  Browsed browsed;
  browsed.log = run.out + run.err;
  browsed.ran = run.exitStatus == 0;
  std::istringstream lines(browsed.log);
  for (std::string line; std::getline(lines, line);) {
    // Looked for first, because the report reaches the log as a console message too and would
    // otherwise be gathered as one.
    const std::size_t results = line.find("results:");
    if (results != std::string::npos) {
      // Skips the 8 characters of "results:". A later report replaces an earlier one.
      const std::size_t from = results + 8;
      browsed.results = Decoded(line.substr(from, line.find(":end") - from));
    } else if (line.find("moz-extension://") != std::string::npos) {
      continue;  // Firefox's own add-ons, not the page
    } else if (line.find(":CONSOLE") != std::string::npos ||
               line.find("Refused to") != std::string::npos ||
               line.find("console.") == 0 ||
               line.find("JavaScript error") != std::string::npos ||
               line.find("JavaScript warning") != std::string::npos ||
               line.find("Content-Security-Policy") != std::string::npos) {
      browsed.console.push_back(line);
    }
  }
  return browsed;
}

}  // namespace dining
