// A pseudo-terminal of a test's own: a program given its slave as a
// terminal writes there, and the test reads what it wrote, or had typed
// into it, from the master.

#ifndef DINING_TEST_SUPPORT_PSEUDO_TERMINAL_H_
#define DINING_TEST_SUPPORT_PSEUDO_TERMINAL_H_

#include <string>

namespace dining {

struct PseudoTerminal {
  int master = -1;    // the test's end, or -1 when none could be had
  std::string slave;  // the path of the program's end

  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // What the master holds now, without waiting for more.
  std::string Written() const;

  // Everything until the slave's last holder has closed it.
  std::string ReadToTheEnd() const;
};

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_PSEUDO_TERMINAL_H_
