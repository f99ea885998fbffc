#include "headless_browser.h"

#include <unistd.h>

namespace dining {

std::vector<std::string> HeadlessBrowserArguments(const std::string& profile) {
  std::vector<std::string> arguments = {"--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--hide-scrollbars",
                                        "--user-data-dir=" + profile};
  if (geteuid() == 0) {
    arguments.insert(arguments.begin(), "--no-sandbox");
  }
  return arguments;
}

}  // namespace dining
