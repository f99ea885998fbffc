// Fuzzes the reading of a philosopher count and the message that refuses
// one. For every argument: GetPhilosopherCount accepts what "%d" reads, with
// the same value, whenever that value fits in 32 bits (refusing negatives
// other than -0); and the refusal shows the argument as one line of plain
// text from which the argument can be read back exactly.

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "philosophers/command_line.h"

namespace dining {
namespace {

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void CheckCountReadsLikeScanf(const std::string& argument) {
  const std::optional<std::int32_t> count = GetPhilosopherCount(argument);
  char* end = nullptr;
  errno = 0;
  const long long wide = std::strtoll(argument.c_str(), &end, 10);
  if (end == argument.c_str()) {
    Require(!count, "a count read where %d reads no number");
    return;
  }
  if (errno == ERANGE || wide > std::numeric_limits<std::int32_t>::max() ||
      wide < std::numeric_limits<std::int32_t>::min()) {
    Require(!count, "a count read outside 32 bits");
    return;
  }
  int scanned = 0;
  Require(std::sscanf(argument.c_str(), "%d", &scanned) == 1 && scanned == wide,
          "strtoll and %d disagree");
  if (scanned < 0) {
    Require(!count, "a negative count accepted");
  } else {
    Require(count == scanned, "a count other than %d reads");
  }
}

// Undoes the message's escapes; nothing when one is malformed.
std::optional<std::string> Unescaped(std::string_view shown) {
  std::string text;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] != '\\') {
      text += shown[at];
      continue;
    }
    const std::string_view rest = shown.substr(at + 1);
    if (rest.starts_with('\\') || rest.starts_with('n') ||
        rest.starts_with('t')) {
      text += rest[0] == 'n' ? '\n' : rest[0] == 't' ? '\t' : '\\';
      at += 1;
    } else if (rest.size() >= 3 && rest[0] == 'x') {
      text += static_cast<char>(
          std::stoi(std::string(rest.substr(1, 2)), nullptr, 16));
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

// Valid UTF-8 with no control a terminal could obey and no line break.
bool IsPlainText(std::string_view text) {
  std::mbstate_t state{};
  while (!text.empty()) {
    wchar_t character = 0;
    const std::size_t length =
        std::mbrtowc(&character, text.data(), text.size(), &state);
    if (length == 0 || length > text.size()) {
      return false;
    }
    const auto code = static_cast<std::uint32_t>(character);
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 ||
        code == 0x2029 || (code >= 0x202a && code <= 0x202e) ||
        (code >= 0x2066 && code <= 0x2069) || code == 0xfeff) {
      return false;
    }
    text.remove_prefix(length);
  }
  return true;
}

void CheckMessageIsOnePlainLine(const std::string& argument) {
  constexpr std::string_view kBefore =
      "dining-philosophers: invalid philosopher count '";
  constexpr std::string_view kAfter =
      "': expected a whole number from 0 to 2147483647\n";
  const std::string message = InvalidCountMessage(argument);
  Require(message.starts_with(kBefore) && message.ends_with(kAfter),
          "the message's frame");
  const std::string_view shown = std::string_view(message).substr(
      kBefore.size(), message.size() - kBefore.size() - kAfter.size());
  Require(IsPlainText(shown), "the argument shown as plain text");
  Require(Unescaped(shown) == argument, "the argument read back");
}

}  // namespace
}  // namespace dining

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // An argument ends at its first NUL.
  const auto* bytes = reinterpret_cast<const char*>(data);
  const std::string argument(bytes, strnlen(bytes, size));
  dining::CheckCountReadsLikeScanf(argument);
  dining::CheckMessageIsOnePlainLine(argument);
  return 0;
}
