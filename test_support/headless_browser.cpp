/*
 * Builds argument lists for two browsers and starts neither; the program's own name is in neither
 * list. Chromium is set up by flags alone, and nothing is written to disk for it. Firefox reads
 * its settings from the profile, so that function also makes the folder and writes the settings
 * into it, and has to be called before the browser starts.
 */
#include "headless_browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
  // Tests the effective user, so a process that is root only by its effective id also gets the
  // flag.
  if (geteuid() == 0) {
    arguments.insert(arguments.begin(), "--no-sandbox");
  }
  return arguments;
}

std::vector<std::string> HeadlessFirefoxArguments(const std::string& profile,
                                                  int width, int height,
                                                  const std::string& screenshot,
                                                  const std::string& url) {
  // The folder has to be there before the stream opens, since ofstream creates a file but no
  // folders. Mode 0700 keeps the profile to the user who makes it.
  mkdir(profile.c_str(), 0700);
  std::ofstream prefs(profile + "/user.js");
  // Every request goes to a proxy that is not there, so none leaves the
  // machine; nothing checks, updates or reports in the background.
  for (const char* pref : {
           R"("devtools.console.stdout.content", true)",
           R"("network.proxy.type", 1)",
           R"("network.proxy.http", "127.0.0.1")",
           R"("network.proxy.http_port", 9)",
           R"("network.proxy.ssl", "127.0.0.1")",
           R"("network.proxy.ssl_port", 9)",
           R"("network.proxy.no_proxies_on", "")",
           R"("network.connectivity-service.enabled", false)",
           R"("network.captive-portal-service.enabled", false)",
           R"("app.update.enabled", false)",
           R"("app.normandy.enabled", false)",
           R"("browser.shell.checkDefaultBrowser", false)",
           R"("browser.safebrowsing.malware.enabled", false)",
           R"("browser.safebrowsing.phishing.enabled", false)",
           R"("datareporting.policy.dataSubmissionEnabled", false)",
           R"("toolkit.telemetry.enabled", false)",
           R"("extensions.update.enabled", false)",
           R"("extensions.webcompat.enable_interventions", false)",
           R"("extensions.webcompat.perform_injections", false)",
           R"("extensions.webcompat-reporter.enabled", false)",
       }) {
    // Each raw string already holds the quoted name, the comma and the value, so the port's entry
    // becomes user_pref("network.proxy.http_port", 9); with the number unquoted, as Firefox tells
    // integers from strings.
    prefs << "user_pref(" << pref << ");\n";
  }
  // A width of 800 and a height of 600 give "--window-size=800,600". The profile and screenshot
  // paths are arguments of their own, each right after its flag, so the order matters. The stream
  // closes on return, which puts user.js on disk before the caller has the list.
  return {
      "--headless",
      "--no-remote",
      "--profile",
      profile,
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "--screenshot",
      screenshot,
      url};
}

}  // namespace dining
