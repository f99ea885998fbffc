// dining-transcript [--svg FILE] [TRANSCRIPT]: judges the output of a run of
// dining-philosophers and shows it tick by tick.

#include "transcript/tool.h"

int main(int argc, char* argv[]) {
  return dining::RunTool(dining::ParseToolCommandLine(argc, argv));
}
