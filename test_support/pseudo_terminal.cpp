/*
 * Opens a pseudo-terminal's master side, keeps the path of its slave side, and reads what was
 * written there.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>

namespace dining {

PseudoTerminal::PseudoTerminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, 128> name{};
  // The slave's path is set only when every step succeeds.
  if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
      ptsname_r(master, name.data(), name.size()) == 0) {
    slave = name.data();
  }
}

PseudoTerminal::~PseudoTerminal() {
  if (master >= 0) {
    close(master);
  }
}

std::string PseudoTerminal::Written() const {
  std::string written;
  char chunk[4096];
  pollfd ready{master, POLLIN, 0};
  // A zero timeout takes only what is already there, without waiting.
  while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    written.append(chunk, std::size_t(got));
  }
  return written;
}

std::string PseudoTerminal::ReadToTheEnd() const {
  std::string written;
  char chunk[4096];
  // Blocks between chunks; on Linux the read fails once the slave's last descriptor is closed,
  // which ends the loop.
  for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;) {
    written.append(chunk, std::size_t(got));
  }
  return written;
}

}  // namespace dining
