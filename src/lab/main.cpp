// dining-lab STRATEGY COUNT: runs COUNT dining philosophers with real forks,
// taken by STRATEGY, and shows what goes wrong the moment it does.

#include <cstdlib>

#include "common/standard_output.h"
#include "lab/command_line.h"

int main(int argc, char* argv[]) {
  if (!dining::StandardStreamsOpen("dining-lab")) {
    return EXIT_FAILURE;
  }
  dining::UseWholeLinePieces();
  return dining::lab::RunInvocation(dining::lab::ParseCommandLine(argc, argv));
}
