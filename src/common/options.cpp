/*
 * Matches one argument against an option's name in either form, moving the caller's index only
 * when the value stands in the next argument.
 */
#include "common/options.h"

namespace dining {

OptionValue ReadOptionValue(int argc, const char* const argv[], int& i,
                            std::string_view name) {
  const std::string_view argument = argv[i];
  OptionValue option;
  if (argument == name) {
    option.named = true;
    if (i + 1 < argc) {
      option.value = argv[++i];
    }
  } else if (argument.size() > name.size() && argument.starts_with(name) &&
             argument[name.size()] == '=') {
    option.named = true;
    option.attached = true;
    // Only the first '=' separates: "--tick==a=b" has the value "=a=b".
    option.value = argument.substr(name.size() + 1);
  }
  return option;
}

}  // namespace dining
