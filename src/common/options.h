// The options of every program that take a value, read as a user of a Unix
// command expects: "NAME VALUE", two arguments, or "NAME=VALUE", one. What a
// missing or wrong value means, and what is said of it, stays with each
// program.
//
// Threads: any; it reads only its arguments. Allocates nothing: the value
// is a view of the argument it stands in.

#ifndef DINING_COMMON_OPTIONS_H_
#define DINING_COMMON_OPTIONS_H_

#include <optional>
#include <string_view>

namespace dining {

// What an argument is to an option that takes a value.
struct OptionValue {
  bool named = false;     // the argument is the option, alone or with '='
  bool attached = false;  // given as NAME=VALUE (the value may be empty)
  std::optional<std::string_view> value;  // none: NAME alone, and the last
};

// Reads argv[i] as option `name`. When it is NAME alone, its value is the
// next argument, and `i` moves on to it; a NAME alone that is the last
// argument has no value.
// REQUIRES: 0 < i < argc; `name` is not empty.
OptionValue ReadOptionValue(int argc, const char* const argv[], int& i,
                            std::string_view name);

}  // namespace dining

#endif  // DINING_COMMON_OPTIONS_H_
