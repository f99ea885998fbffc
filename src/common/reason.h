// Why a system call failed, in words: what every message that ends in the
// system's reason says after its colon.
//
// Threads: any; it reads nothing but its argument.

#ifndef DINING_COMMON_REASON_H_
#define DINING_COMMON_REASON_H_

#include <string>

namespace dining {

// The system's words for `error`, an errno value ("No such file or
// directory").
std::string Reason(int error);

}  // namespace dining

#endif  // DINING_COMMON_REASON_H_
