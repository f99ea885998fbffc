// The line forms of dining-lab (lab_line_forms.h), each a pattern whose
// numbers are read in their shortest decimal form.

#include "judge/lab_line_forms.h"

#include <algorithm>

#include "judge/judge.h"
#include "judge/lab_rules.h"
#include "judge/line_forms.h"

namespace dining {
namespace {

// Matches a line of text against a table of sentence patterns and gives back its kind and its
// numbers. Scan walks one pattern and the text side by side, and ScanLine adds the two forms whose
// fixed lead is followed by one of several tails, which ScanTail tries in turn. ParseLabLine takes
// the first form that fits whole and LabFormOf sorts its kind, while CouldBeginALabLine also
// accepts text that stops partway through a form. StrategyNames and Philosophers word lists for
// messages. Nothing here keeps state between calls.
struct LabPattern {
  LabKind kind;
  std::string_view pattern;  // '#' a number, '%' a single digit
};

// Every line form of dining-lab. The state lines' activity is read apart.
constexpr std::array<LabPattern, 32> kLabPatterns = {{
    {LabKind::kThinking, "Philosopher # is thinking..."},
    {LabKind::kHungry, "Philosopher # is hungry..."},
    {LabKind::kEating, "Philosopher # is eating..."},
    {LabKind::kPuttingDown, "Philosopher # is putting forks down..."},
    {LabKind::kPicksUp, "Philosopher # picks up fork #..."},
    {LabKind::kWaitsFor, "Philosopher # waits for fork #..."},
    {LabKind::kFindsTaken, "Philosopher # finds fork # taken..."},
    {LabKind::kWaitsForWaiter, "Philosopher # waits for the waiter..."},
    {LabKind::kAsksFor, "Philosopher # asks for fork #..."},
    {LabKind::kHands, "Philosopher # hands fork # to philosopher #..."},
    {LabKind::kPutsDown, "Philosopher # puts down fork #..."},
    {LabKind::kAteMeals, "Philosopher # ate its meals..."},
    {LabKind::kState, "Philosopher # state: thinking, holds no fork"},
    {LabKind::kState, "Philosopher # state: thinking, holds fork #"},
    {LabKind::kState, "Philosopher # state: thinking, holds forks # and #"},
    {LabKind::kState, "Philosopher # state: hungry, holds no fork"},
    {LabKind::kState, "Philosopher # state: hungry, holds fork #"},
    {LabKind::kState, "Philosopher # state: hungry, holds forks # and #"},
    {LabKind::kState, "Philosopher # state: eating, holds no fork"},
    {LabKind::kState, "Philosopher # state: eating, holds fork #"},
    {LabKind::kState, "Philosopher # state: eating, holds forks # and #"},
    {LabKind::kState, "Philosopher # state: done, holds no fork"},
    {LabKind::kState, "Philosopher # state: done, holds fork #"},
    {LabKind::kState, "Philosopher # state: done, holds forks # and #"},
    {LabKind::kTick, "Tick # begins..."},
    {LabKind::kDeadlock,
     "Deadlock at tick #: a cycle of # philosophers, each waiting for a fork "
     "the next one holds"},
    {LabKind::kCycle,
     "Philosopher # holds fork # and waits for fork #, held by philosopher #"},
    {LabKind::kLivelock,
     "Livelock at tick #: no philosopher has eaten for # ticks while some "
     "are hungry"},
    {LabKind::kStarving, "Philosopher # is starving: hungry since tick #"},
    {LabKind::kEatingCount, "Philosopher # eating count: #"},
    {LabKind::kLongestWait, "Longest wait: "},
    {LabKind::kFairness, "Fairness index over meals: "},
}};

// The longest wait's and the fairness index's lines, read whole.
constexpr std::array<std::string_view, 5> kLongestForms = {
    "none, no philosopher was hungry",
    "philosopher #, hungry at tick #, eating at tick # (# tick)",
    "philosopher #, hungry at tick #, eating at tick # (# ticks)",
    "philosopher #, hungry at tick #, still waiting at tick # (# tick)",
    "philosopher #, hungry at tick #, still waiting at tick # (# ticks)",
};
// The decimals are matched digit by digit because '#' would refuse the leading zeros in 1.000. So
// 0.987 is whole, 0.98 is a prefix and 0.9870 is no match.
constexpr std::array<std::string_view, 2> kFairnessForms = {
    "none, no philosopher ate", "#.%%%"};

// The most digits a number of a lab line may have.
constexpr std::size_t kLabDigits = 18;

// kPrefix means the text ran out while the pattern still had characters to come. ParseLabLine
// counts that as no match, CouldBeginALabLine as a possible line.
enum class Scanned { kNo, kWhole, kPrefix };

// Reads `text` against `pattern`: whole, as the start of a line of that
// form, or neither. Numbers are in their shortest decimal form.
Scanned Scan(std::string_view text, std::string_view pattern,
             std::array<std::int64_t, 4>* numbers) {
  std::size_t at = 0;
  std::size_t found = 0;
  for (const char wanted : pattern) {
    // Tested before each pattern character, so empty text is a prefix of every form.
    if (at == text.size()) {
      return Scanned::kPrefix;
    }
    if (wanted == '#') {
      // A run of digits is read as one number: 0 and 10 pass, 07 is refused for its leading zero,
      // and 19 digits are refused, which keeps the sum below within 64 bits.
      const std::size_t digits = LeadingDigits(text.substr(at));
      if (digits == 0 || digits > kLabDigits ||
          (digits > 1 && text[at] == '0')) {
        return Scanned::kNo;
      }
      std::int64_t value = 0;
      for (std::size_t i = at; i < at + digits; ++i) {
        value = value * 10 + (text[i] - '0');
      }
      // A null array asks only whether the text fits. A number past the fourth would be matched
      // but not stored.
      if (numbers != nullptr && found < numbers->size()) {
        (*numbers)[found] = value;
      }
      ++found;
      at += digits;
    } else if (wanted == '%' ? LeadingDigits(text.substr(at, 1)) == 1
                             : text[at] == wanted) {
      ++at;
    } else {
      return Scanned::kNo;
    }
  }
  // Text left over after the pattern's end makes it no match, so a form is not accepted on its
  // opening alone.
  return at == text.size() ? Scanned::kWhole : Scanned::kNo;
}

// Reads a tail of several forms (the longest wait, the fairness index).
template <std::size_t N>
Scanned ScanTail(std::string_view text,
                 const std::array<std::string_view, N>& forms) {
  Scanned best = Scanned::kNo;
  for (const std::string_view form : forms) {
    const Scanned scanned = Scan(text, form, nullptr);
    if (scanned == Scanned::kWhole) {
      return scanned;
    }
    // A prefix is remembered but does not end the search, since a later form may still fit whole.
    if (scanned == Scanned::kPrefix) {
      best = scanned;
    }
  }
  return best;
}

// For the longest wait and the fairness index the table's pattern is only the lead. Their tails
// are checked but their numbers are not stored, so a parsed line of these kinds tells its kind
// alone.
Scanned ScanLine(std::string_view text, const LabPattern& form,
                 std::array<std::int64_t, 4>* numbers) {
  if (form.kind != LabKind::kLongestWait && form.kind != LabKind::kFairness) {
    return Scan(text, form.pattern, numbers);
  }
  // Text shorter than the lead may still be its beginning: "Longest w" is a prefix, "Longest x" is
  // not.
  if (!text.starts_with(form.pattern)) {
    return form.pattern.starts_with(text) ? Scanned::kPrefix : Scanned::kNo;
  }
  const std::string_view tail = text.substr(form.pattern.size());
  return form.kind == LabKind::kLongestWait ? ScanTail(tail, kLongestForms)
                                            : ScanTail(tail, kFairnessForms);
}

// Expects a single strategy bit: whatever is not one of the four cases comes out as hygienic.
const char* StrategyName(unsigned strategy) {
  switch (strategy) {
    case kLabNaive:
      return "naive";
    case kLabOrdered:
      return "ordered";
    case kLabWaiter:
      return "waiter";
    case kLabPolite:
      return "polite";
    default:
      return "hygienic";
  }
}

}  // namespace

std::optional<LabLine> ParseLabLine(std::string_view text) {
  LabLine line;
  for (const LabPattern& form : kLabPatterns) {
    // Every form writes into the same array, so one that fails midway may leave numbers behind;
    // the form that matches overwrites the slots it uses.
    if (ScanLine(text, form, &line.numbers) == Scanned::kWhole) {
      line.kind = form.kind;
      return line;
    }
  }
  return std::nullopt;
}

// "naive or ordered": the strategies of a set.
std::string StrategyNames(unsigned strategies) {
  std::vector<std::string> names;
  // Relies on kLabHygienic being the highest strategy bit, since a bit above it would go unnamed.
  // The names come in bit order.
  for (unsigned bit = 1; bit <= kLabHygienic; bit <<= 1U) {
    if ((strategies & bit) != 0) {
      names.emplace_back(StrategyName(bit));
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // One name stands bare, two give "a or b", and three give "a, b or c".
    joined += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return joined;
}

// Keeps the ids in the order given. An empty list takes the plural and names nobody.
std::string Philosophers(const std::vector<std::int32_t>& ids) {
  std::string named = ids.size() == 1 ? "philosopher " : "philosophers ";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    named += (i == 0                ? ""
              : i + 1 == ids.size() ? " and "
                                    : ", ") +
             std::to_string(ids[i]);
  }
  return named;
}

LabForm LabFormOf(std::string_view text) {
  const std::optional<LabLine> line = ParseLabLine(text);
  if (!line) {
    return LabForm::kNone;
  }
  // A kind added to LabKind falls to the default and counts as lab-only unless it is listed here.
  switch (line->kind) {
    case LabKind::kThinking:
    case LabKind::kHungry:
    case LabKind::kEating:
    case LabKind::kPuttingDown:
    case LabKind::kEatingCount:
      return LabForm::kShared;
    default:
      return LabForm::kLabOnly;
  }
}

bool CouldBeginALabLine(std::string_view text) {
  return std::any_of(kLabPatterns.begin(), kLabPatterns.end(),
                     [&](const LabPattern& form) {
                       // A whole line counts as well as a prefix.
                       return ScanLine(text, form, nullptr) != Scanned::kNo;
                     });
}

}  // namespace dining
