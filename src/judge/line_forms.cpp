#include "judge/line_forms.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/plain_text.h"
#include "judge/lab_rules.h"

namespace dining {
namespace {

// The longest line a fault quotes; the program's lines are far shorter.
constexpr std::size_t kQuotedBytes = 100;

// Whether the `N` bytes at `a` and at `b` are the same, compared a word at a
// time in place: a call to memcmp costs more than these short comparisons.
template <std::size_t N>
bool SameBytes(const char* a, const char* b) {
  std::size_t at = 0;
  for (; at + 8 <= N; at += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) {
      return false;
    }
  }
  for (; at < N; ++at) {
    if (a[at] != b[at]) {
      return false;
    }
  }
  return true;
}

// Whether `text` begins with the literal `*Prefix`; a comparison of known
// length that the compiler does in place, for the judge's hot path.
template <const std::string_view* Prefix>
bool BeginsWith(std::string_view text) {
  constexpr std::string_view kPrefix = *Prefix;
  return text.size() >= kPrefix.size() &&
         SameBytes<kPrefix.size()>(text.data(), kPrefix.data());
}

// Whether `text` is the literal `literal`, compared so too.
template <std::size_t Size>
bool Is(std::string_view text, std::string_view literal) {
  return text.size() == Size && SameBytes<Size>(text.data(), literal.data());
}

// Reads a number as "%d" writes one that is not negative, from the start of
// `text`, and removes it there.
std::optional<std::int32_t> TakeNumber(std::string_view& text) {
  const std::size_t limit = std::min(text.size(), kMostDigits + 1);
  std::size_t digits = 0;
  std::int64_t number = 0;
  for (; digits < limit && text[digits] >= '0' && text[digits] <= '9';
       ++digits) {
    number = number * 10 + (text[digits] - '0');
  }
  if (digits == 0 || digits > kMostDigits || (digits > 1 && text[0] == '0') ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  text.remove_prefix(digits);
  return static_cast<std::int32_t>(number);
}

// A supervisor's line after its philosopher's number: " state: S" or
// " eating count: C".
std::optional<Line> ParseValueLine(std::int32_t id, std::string_view text) {
  Kind kind = Kind::kState;
  if (BeginsWith<&kStateForm>(text)) {
    text.remove_prefix(kStateForm.size());
  } else if (BeginsWith<&kReportForm>(text)) {
    kind = Kind::kEatingCount;
    text.remove_prefix(kReportForm.size());
  } else {
    return std::nullopt;
  }
  const auto value = TakeNumber(text);
  if (!value || !text.empty()) {
    return std::nullopt;
  }
  return Line{kind, id, *value};
}

// A line after its philosopher's number: one of its own, or one of the
// supervisor's about it. Each own form is compared as a literal of known
// length, in the table's order.
template <std::size_t... Form>
std::optional<Line> ParsePhilosopherLine(std::int32_t id, std::string_view text,
                                         std::index_sequence<Form...>) {
  std::optional<Line> line;
  ((Is<kOwnForms[Form].suffix.size()>(text, kOwnForms[Form].suffix) &&
    (line = Line{kOwnForms[Form].kind, id}, true)) ||
   ...);
  return line ? line : ParseValueLine(id, text);
}

}  // namespace

std::optional<Line> ParseLine(std::string_view text) {
  if (BeginsWith<&kPhilosopher>(text)) {
    text.remove_prefix(kPhilosopher.size());
    const auto id = TakeNumber(text);
    return id ? ParsePhilosopherLine(
                    *id, text, std::make_index_sequence<kOwnForms.size()>())
              : std::nullopt;
  }
  if (Is<kWaitingLine.size()>(text, kWaitingLine)) {
    return Line{Kind::kWaiting};
  }
  if (Is<kReleasedLine.size()>(text, kReleasedLine)) {
    return Line{Kind::kReleased};
  }
  return std::nullopt;
}

std::size_t LeadingDigits(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  return digits;
}

bool NamesNoSuchPhilosopher(std::string_view text) {
  if (!text.starts_with(kPhilosopher)) {
    return false;
  }
  text.remove_prefix(kPhilosopher.size());
  const std::size_t digits = LeadingDigits(text);
  if (digits == 0 || text[0] == '0') {
    return false;
  }
  const std::string_view largest = "2147483647";
  static_assert(kMostPhilosophers == 2147483647);
  return digits > largest.size() ||
         (digits == largest.size() && text.substr(0, digits) >= largest);
}

std::string_view Name(Kind kind) {
  for (const OwnForm& form : kOwnForms) {
    if (form.kind == kind) {
      return form.name;
    }
  }
  return "supervisor";
}

std::string_view Suffix(Kind kind) {
  for (const OwnForm& form : kOwnForms) {
    if (form.kind == kind) {
      return form.suffix;
    }
  }
  return kOwnForms.back().suffix;
}

std::string Quoted(std::string_view text, std::size_t length, bool unfinished) {
  if (length <= kQuotedBytes && !unfinished) {
    return PlainText(text);
  }
  return PlainText(text.substr(0, kQuotedBytes)) + "... (" +
         (unfinished ? "at least " : "") +
         Plural(std::int64_t(length), "byte", "bytes") + ")";
}

std::string Philosopher(std::int32_t id) {
  return "philosopher " + std::to_string(id);
}

void CountUp(std::string& text, std::size_t first, std::size_t after) {
  for (std::size_t digit = text.size() - after; digit-- > first;) {
    if (text[digit] != '9') {
      ++text[digit];
      return;
    }
    text[digit] = '0';
  }
  text.insert(text.begin() + std::ptrdiff_t(first), '1');
}

bool CouldBeginAPhilosophersLine(std::string_view text) {
  for (const std::string_view whole : {kWaitingLine, kReleasedLine}) {
    if (whole.starts_with(text)) {
      return true;
    }
  }
  if (text.size() <= kPhilosopher.size()) {
    return kPhilosopher.starts_with(text);
  }
  if (!text.starts_with(kPhilosopher) || NamesNoSuchPhilosopher(text)) {
    return false;
  }
  std::string_view rest = text.substr(kPhilosopher.size());
  const std::size_t digits = LeadingDigits(rest);
  if (digits == 0 || digits > kMostDigits || (digits > 1 && rest[0] == '0')) {
    return false;
  }
  rest.remove_prefix(digits);
  for (const OwnForm& form : kOwnForms) {
    if (form.suffix.starts_with(rest)) {
      return true;
    }
  }
  for (const std::string_view form : kValueForms) {
    if (form.starts_with(rest)) {
      return true;
    }
    if (rest.starts_with(form)) {
      const std::string_view value = rest.substr(form.size());
      return LeadingDigits(value) == value.size() &&
             value.size() <= kMostDigits &&
             (value.size() < 2 || value[0] != '0');
    }
  }
  return false;
}

bool CouldBeginALine(std::string_view text) {
  return CouldBeginAPhilosophersLine(text) ||
         (!NamesNoSuchPhilosopher(text) && CouldBeginALabLine(text));
}

// The lowest id that is not in `seen` (ascending), is below `bound`, and
// whose decimal form is `digits`, or begins with them when `open`; none when
// there is no such id. The ids that begin so are ranges, one for each number
// of digits more, and in each the lowest unseen id is found by skipping the
// seen ones at its start: the steps grow with `seen`, never with the ids.
std::optional<std::int32_t> LowestUnseen(const std::vector<std::int32_t>& seen,
                                         std::string_view digits, bool open,
                                         std::int32_t bound) {
  if ((digits.empty() && !open) || digits.size() > kMostDigits ||
      (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  std::int64_t low = 0;
  for (const char digit : digits) {
    low = low * 10 + (digit - '0');
  }
  // No digits: every id. A leading 0 is the whole of id 0.
  std::int64_t high = digits.empty() ? std::int64_t{bound} : low + 1;
  const bool longer = open && low > 0;
  while (low < bound) {
    std::int64_t id = low;
    for (auto at = std::lower_bound(seen.begin(), seen.end(), low);
         at != seen.end() && *at == id; ++at) {
      ++id;
    }
    if (id < std::min(high, std::int64_t{bound})) {
      return std::int32_t(id);
    }
    if (!longer) {
      break;
    }
    low *= 10;
    high *= 10;
  }
  return std::nullopt;
}

}  // namespace dining
