// The judge's own: the rules of a lab run (a transcript of dining-lab), its
// line forms and its verdict. A transcript is a lab run from its first line
// that only dining-lab writes (a fork's line, a state line with forks, a
// tick line, ...); until then the lines it shares with dining-philosophers
// are judged both ways (rules.cpp), and the lab's first fault among them is
// kept for the moment the run shows itself a lab run. Nothing outside
// src/judge includes it.
//
// Threads: as for the judge.

#ifndef DINING_JUDGE_LAB_RULES_H_
#define DINING_JUDGE_LAB_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "judge/judge.h"

namespace dining {

// What a line is to the two kinds of run.
enum class LabForm {
  kNone,     // no line form of dining-lab
  kLabOnly,  // only dining-lab writes it
  kShared,   // both programs write it
};
LabForm LabFormOf(std::string_view text);

// Judges the next line of a lab run, `text` of a line of `length` bytes
// (`unfinished` while its newline is still to come), into `lab`, keeping
// its first fault in `fault`. REQUIRES: no fault yet.
void TakeLabLine(JudgeState& judge, LabState& lab,
                 std::optional<Verdict>& fault, std::string_view text,
                 std::size_t length, bool unfinished);

// Whether some line form of dining-lab begins with `text`.
bool CouldBeginALabLine(std::string_view text);

// Judges a lab run's last line, which has no newline: cut short when a lab
// line form begins so, and a fault otherwise.
void TakeUnendedLabLine(JudgeState& judge, std::string_view text);

// The verdict on a lab run read whole, `verdict` holding its counts.
void EndLabRun(const JudgeState& judge, Verdict& verdict);

// A lab run's verdict as one line of text ("sound: ...", "deadlock at line
// K: ...", "livelock at line K: ...", "cut short after line K: ...").
std::string LabVerdictLine(const Verdict& verdict);

}  // namespace dining

#endif  // DINING_JUDGE_LAB_RULES_H_
