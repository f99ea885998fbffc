// dining-transcript from start to end, as the command line
// (command_line.h) asks for it: opens the transcript, a file or standard
// input, and the picture (--svg) and the page (--html) it draws into, reads
// it as it arrives (reading.h), printing one row per tick as soon as the
// tick's released line has been read, or redrawing the live view (--live),
// then a summary and the verdict as the last line, and last writes the
// picture and the page whole. Runs on the main thread; a stop signal ends
// the reading, and the process then ends by that signal once what was read
// has been judged and drawn.
//
// Exit status: 0 for a sound transcript, 1 for one cut short or faulty, 2
// for a usage error or input or output that cannot be read or written (one
// "dining-transcript: ..." line on standard error).

#ifndef DINING_TRANSCRIPT_TOOL_H_
#define DINING_TRANSCRIPT_TOOL_H_

#include "transcript/command_line.h"

namespace dining {

inline constexpr int kExitSound = 0;
inline constexpr int kExitNotSound = 1;
inline constexpr int kExitTrouble = 2;

// Carries out `invocation` and returns the exit status.
int RunTool(const ToolInvocation& invocation);

}  // namespace dining

#endif  // DINING_TRANSCRIPT_TOOL_H_
