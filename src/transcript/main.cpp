// dining-transcript [--svg FILE] [TRANSCRIPT]: judges the output of a run of
// dining-philosophers and shows it tick by tick.

#include "common/standard_output.h"
#include "transcript/command_line.h"
#include "transcript/tool.h"

int main(int argc, char* argv[]) {
  if (!dining::StandardStreamsOpen("dining-transcript")) {
    return dining::kExitTrouble;
  }
  return dining::RunTool(dining::ParseToolCommandLine(argc, argv));
}
