// The environment, read as the programs read it.
//
// Threads: reads `environ`, which nothing here changes once the program
// runs; any thread may call it.

#ifndef DINING_COMMON_ENVIRONMENT_H_
#define DINING_COMMON_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <string_view>

namespace dining {

// What getenv gives for `name`, read from the environment itself.
std::optional<std::string> EnvironmentVariable(std::string_view name);

}  // namespace dining

#endif  // DINING_COMMON_ENVIRONMENT_H_
