// The judge's own: the rules of a lab run (a transcript of dining-lab), its
// line forms and its verdict. A transcript is a lab run from its first line
// that only dining-lab writes (a fork's line, a state line with forks, a
// tick line, ...); until then the lines it shares with dining-philosophers
// are judged both ways (rules.cpp), and the lab's first fault among them is
// kept for the moment the run shows itself a lab run. Nothing outside
// src/judge includes it. The rules stand in lab_rules.cpp,
// lab_strategy_rules.cpp, lab_tick_rules.cpp and lab_torn_lines.cpp, each
// a part of the one line's judging (lab_judging.h).
//
// Philosopher P's forks are fork P (left) and fork (P + 1) mod N (right):
// fork F lies between philosophers F - 1 and F. Every line about a fork is
// written while no other philosopher can touch one, so the lines' order is
// the events' order. The rules, each exact for the program's runs, so that
// the first line that breaks one is the first no run could hold:
//  - a philosopher's own lines come in its cycle's order: (under hygienic
//    the forks it starts with,) thinking, then hungry, its fork lines,
//    eating, putting forks down, its fork lines, thinking, again and again,
//    and last "ate its meals", on the same number of meals for every one;
//    before the first tick only thinking (and those first forks); a thought
//    and a meal each last a tick at least;
//  - a fork has one holder at a time; a philosopher picks up, waits for,
//    asks for and puts down only its own two forks; picks up only a free
//    fork, and one that another waits for only when it is that waiter;
//    waits only for a fork its neighbour holds; eats only holding both;
//    puts down only a fork it holds;
//  - the strategies the lines allow narrow as the lines come: a line only
//    one strategy writes ("finds fork F taken", "waits for the waiter",
//    "asks for", "hands", a fork picked up before the first tick) names
//    it, and so do the first fork taken (the left under naive, waiter and
//    polite, the lower-numbered under ordered) and the first put down. Each
//    strategy's own rule holds while it is allowed: waiter lets at most
//    N - 1 reach, and the others through in turn as each is done; polite
//    tries only its right fork, finds it taken only while it is held, and
//    puts its left fork down before it takes one again; hygienic hands on
//    only a dirty fork it holds, not while eating, to the neighbour that
//    asked, and thinks only once it has handed on what was asked for. A
//    line that no allowed strategy writes is the fault;
//  - the supervisor writes a tick's state lines and its tick line together,
//    while every philosopher sleeps, so no philosopher's line comes among
//    them, and at the first state line none has just become hungry without
//    a line, holds both forks without eating, waits for a fork that is
//    free, puts its forks down, or has been let through by the waiter or
//    asked for a dirty fork of one not eating without a line since; under
//    hygienic a hungry one has asked for every fork it lacks; at the first
//    tick's, every philosopher the lines show has written its thinking line;
//  - a tick is the N state lines in order, each the state and the forks its
//    lines show, and then its tick line; the first tick's fixes N, which the
//    ids and the forks before it must allow;
//  - a wait that makes every philosopher wait for a fork its neighbour
//    holds closes a cycle (a cycle of waits is never shorter: each points
//    the same way round the table), and the deadlock's report, naming it,
//    is the next line; no deadlock report without one;
//  - at a tick's end, a livelock is reported exactly when no meal has begun
//    for StallTicks ticks (2N + 6, 4N + 12 for polite) while some
//    philosopher is hungry, with those hungry;
//  - the report (every eating count, the longest wait, Jain's index) comes
//    after the deadlock's or livelock's lines, or once every philosopher ate
//    its meals, and holds the figures the lines give; nothing follows it.
// Memory grows with the philosophers that wrote and the forks they touched
// (maps keyed by the ids lines name); a cycle is walked once; time is
// linear in the transcript.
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

// Judges a lab run's last line, which has no newline: cut short when it is
// right as a whole line or some line the run could write next, from the
// state the lines before it leave, begins with it, and a fault at that line
// otherwise. The lines tried are the supervisor's next and those of the
// philosophers `text` may name (the one it names whole, or each that wrote
// whose id begins with its digits and the lowest that did not), about their
// own two forks and neighbours: their number grows with the philosophers
// that wrote, never with a number the line names. Each is judged whole on
// the state itself, and what it changed is put back: a philosopher's line
// costs what it touches (itself, its forks, the one it hands a fork to or
// the waiter lets through) and the few counters, never a copy of every
// philosopher, so the whole judgement is linear in the transcript.
void TakeUnendedLabLine(JudgeState& judge, std::string_view text);

// The verdict on a lab run read whole, `verdict` holding its counts.
void EndLabRun(const JudgeState& judge, Verdict& verdict);

// A lab run's verdict as one line of text ("sound: ...", "deadlock at line
// K: ...", "livelock at line K: ...", "cut short after line K: ...").
std::string LabVerdictLine(const Verdict& verdict);

}  // namespace dining

#endif  // DINING_JUDGE_LAB_RULES_H_
