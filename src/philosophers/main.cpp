// dining-philosophers COUNT: simulates COUNT dining philosophers, one thread
// each, whose meals are paced by one permit to eat per second.

#include <cstdlib>

#include "common/standard_output.h"
#include "philosophers/command_line.h"

int main(int argc, char* argv[]) {
  if (!dining::StandardStreamsOpen("dining-philosophers")) {
    return EXIT_FAILURE;
  }
  dining::UseWholeLinePieces();
  const dining::Invocation invocation = dining::ParseCommandLine(argc, argv);
  return dining::RunInvocation(invocation) ? EXIT_SUCCESS : EXIT_FAILURE;
}
