/*
 * Looks the errno value up in the standard generic category, whose codes are errno's own.
 */
#include "common/reason.h"

#include <system_error>

namespace dining {

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace dining
