/*
 * Makes edited copies of a run's lines and counts where the judge and a reference disagree. The
 * line helpers leave their input as it is and count from 0. CountDisagreements passes its edits
 * one by one to JudgeAgainstReference, which judges the transcript, hands the verdict to the
 * caller's comparison and adds a test failure when that returns a text.
 */
#include "campaign.h"

#include <gtest/gtest.h>

#include "temporary_file.h"

namespace dining {

std::string Numbered(const std::string& what, std::size_t line) {
  return what + " line " + std::to_string(line + 1);
}

Lines WithoutLine(const Lines& lines, std::size_t at) {
  Lines edited = lines;
  edited.erase(edited.begin() + std::ptrdiff_t(at));
  return edited;
}

Lines WithLineReplaced(const Lines& lines, std::size_t at,
                       const std::string& by) {
  Lines edited = lines;
  edited[at] = by;
  return edited;
}

Lines WithLinesInserted(const Lines& lines, std::size_t before,
                        const Lines& added) {
  Lines edited = lines;
  edited.insert(edited.begin() + std::ptrdiff_t(before), added.begin(),
                added.end());
  return edited;
}

Lines WithLineMoved(const Lines& lines, std::size_t from, std::size_t before) {
  Lines edited = WithoutLine(lines, from);
  edited.insert(
      edited.begin() + std::ptrdiff_t(before > from ? before - 1 : before),
      lines[from]);
  return edited;
}

std::string ReadTestdata(const std::string& name) {
  return ReadFile(std::string(DINING_TESTDATA) + "/" + name);
}

std::string OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSound:
      return "sound";
    case Outcome::kCutShort:
      return "cut short";
    case Outcome::kFault:
      return "fault";
  }
  return "";
}

void JudgeAgainstReference(const std::string& what,
                           const std::string& transcript,
                           const ReferenceDisagreement& disagreement,
                           int& differences, bool showTranscript) {
  const Verdict judged = JudgeTranscript(transcript);
  const std::optional<std::string> reference = disagreement(transcript, judged);
  // Every disagreement is counted, but only the first 20 are printed, which keeps a broad failure
  // readable.
  if (reference.has_value() && ++differences <= 20) {
    ADD_FAILURE() << what << ": the judge says '" << VerdictLine(judged)
                  << "', the reference says " << *reference
                  << (showTranscript && differences <= 2 ? "\n" + transcript
                                                         : "");
  }
}

int CountDisagreements(const std::vector<Edit>& edits,
                       const ReferenceDisagreement& disagreement) {
  // One count runs through all the edits, so the limits on printing hold for the whole list.
  int differences = 0;
  for (const Edit& edit : edits) {
    JudgeAgainstReference(edit.what, edit.transcript, disagreement,
                          differences);
  }
  return differences;
}

}  // namespace dining
