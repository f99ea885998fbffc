// Loads a page in a headless browser (headless_browser.h), Chromium or
// Firefox, offline, and reads back what its script reported and what else
// reached its console. A script of the test's reports by logging
// "results:" + encodeURIComponent(TEXT) + ":end" on the console.

#ifndef DINING_TEST_SUPPORT_BROWSE_PAGE_H_
#define DINING_TEST_SUPPORT_BROWSE_PAGE_H_

#include <string>
#include <vector>

#include "run_program.h"

namespace dining {

// What a browser made of a page: what the page's script reported, the
// messages on its console but the report, and whether it ran.
struct Browsed {
  std::string results;
  std::vector<std::string> console;
  std::string log;
  bool ran = false;
};

struct WindowSize {
  int width = 1400;
  int height = 900;
};

// Runs `program` with `arguments` to its end, which only a hang postpones
// past ten minutes.
ProgramRun RunPatiently(const char* program,
                        const std::vector<std::string>& arguments);

// Writes `page` into a file of the test's and loads it in the browser at
// `browser` (Firefox when `firefox`, else Chromium) in a window of `size`,
// keeping its screenshot at `screenshot` when that is not empty. Only a
// hang ends it: a browser stepping a page through thousands of lines on a
// busy machine may take minutes.
Browsed BrowsePage(const char* browser, bool firefox, const std::string& page,
                   WindowSize size = {}, const std::string& screenshot = "");

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_BROWSE_PAGE_H_
