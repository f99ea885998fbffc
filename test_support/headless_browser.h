// The arguments that start headless Chromium for the browser tests: no
// network of its own, no first-run or background work, a profile of the
// test's, and, only for root, no sandbox (Chromium will not start as root
// with one).

#ifndef DINING_TEST_SUPPORT_HEADLESS_BROWSER_H_
#define DINING_TEST_SUPPORT_HEADLESS_BROWSER_H_

#include <string>
#include <vector>

namespace dining {

// REQUIRES: `profile` names a folder that does not exist yet.
std::vector<std::string> HeadlessBrowserArguments(const std::string& profile);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_HEADLESS_BROWSER_H_
