// dining-check [OPTIONS] [--] PROGRAM [ARG...]: runs an implementation of
// the dining philosophers' line protocol through the protocol's cases and
// reports, case by case, what it got right and what it got wrong.

#include "check/command_line.h"
#include "check/sandbox.h"
#include "check/tool.h"
#include "common/standard_output.h"

int main(int argc, char* argv[]) {
  if (argc > 0 && argv[0] == dining::kBoxInitPath) {
    return dining::BoxInit(argc, argv);
  }
  if (!dining::StandardStreamsOpen("dining-check")) {
    return dining::kExitCannotCheck;
  }
  return dining::RunCheck(dining::ParseCheckCommandLine(argc, argv));
}
