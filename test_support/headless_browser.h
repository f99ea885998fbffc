// The arguments that start a headless browser for the browser tests, in
// Chromium and in Firefox: no network of its own, no first-run or
// background work, a profile of the test's, and, for Chromium run as root,
// no sandbox (Chromium will not start as root with one). A page's own
// console messages reach the browser's standard output or error in both:
// Chromium logs them to standard error, and the Firefox profile sends them
// to standard output.

#ifndef DINING_TEST_SUPPORT_HEADLESS_BROWSER_H_
#define DINING_TEST_SUPPORT_HEADLESS_BROWSER_H_

#include <string>
#include <vector>

namespace dining {

// REQUIRES: `profile` names a folder that does not exist yet.
std::vector<std::string> HeadlessBrowserArguments(const std::string& profile);

// Makes the folder `profile` a Firefox profile with no network, no
// background work, and the page's console on standard output, and returns
// the arguments that load `url` in a window of `width` by `height` pixels
// and save a screenshot of it at `screenshot`, after which Firefox ends.
// REQUIRES: `profile` names a folder that does not exist yet.
std::vector<std::string> HeadlessFirefoxArguments(const std::string& profile,
                                                  int width, int height,
                                                  const std::string& screenshot,
                                                  const std::string& url);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_HEADLESS_BROWSER_H_
