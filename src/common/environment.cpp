/*
 * Looks a variable up by walking environ to the first match, and returns a copy of its value.
 */
#include "common/environment.h"

#include <unistd.h>

namespace dining {

std::optional<std::string> EnvironmentVariable(std::string_view name) {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    // The '=' must follow at once, so "HOME" does not match "HOMEPAGE=x".
    if (text.size() > name.size() && text.starts_with(name) &&
        text[name.size()] == '=') {
      return std::string(text.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace dining
