/*
 * Turns each student's grade into one line of text and reads a whole journal of such lines back.
 * Writing joins escaped fields with tabs; reading splits at the tabs before it unescapes, so a tab
 * within a text never parts two fields. ReadJournal passes each line to ReadRecord and ReadCase,
 * which pull fields from a shared cursor in the order JournalRecord wrote them. The cursor keeps
 * the first error and yields nothing afterwards, so several fields may be asked for before the
 * error is looked at.
 */
#include "check/class_journal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "common/plain_text.h"

namespace dining {
namespace {

// The most lines a case of a record may hold, and the most seconds.
constexpr std::size_t kMostLines = 20;
// Reading refuses what exceeds these limits, while JournalRecord writes without checking them, so
// a grade must stay within both to be read back.
constexpr double kMostSeconds = 1e7;

// `text` as a field: '%', tabs and the controls as %HH.
std::string Field(std::string_view text) {
  std::string field;
  field.reserve(text.size());
  for (const char c : text) {
    // Without the cast, a signed char above 0x7f would be negative, hence below 0x20, and the
    // bytes of UTF-8 letters would be escaped too.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || byte < 0x20 || byte == 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(byte));
      field += escaped;
    } else {
      field += c;
    }
  }
  return field;
}

// The text of `field`; none when an escape in it is not %HH.
std::optional<std::string> Unfield(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '%') {
      text += field[at];
      continue;
    }
    unsigned value = 0;
    // The length is checked before the pointers are formed: for a lone "%2", 0 + 3 exceeds 2. Both
    // characters must be hex digits, since from_chars stops at the first that is not one.
    if (at + 3 > field.size() ||
        std::from_chars(field.data() + at + 1, field.data() + at + 3, value, 16)
                .ptr != field.data() + at + 3) {
      return std::nullopt;
    }
    text += char(value);
    at += 2;
  }
  return text;
}

// Three decimals: 3.25 is written 3.250, and a time comes back rounded to the millisecond.
std::string SecondsField(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Reads the fields of one record in turn; the first thing wrong is its
// error.
struct Fields {
  std::vector<std::string_view> fields;
  std::size_t next = 0;
  std::string error;

  bool Left() const { return next < fields.size(); }

  std::optional<std::string> Text(const char* what) {
    if (!error.empty()) {
      return std::nullopt;
    }
    if (!Left()) {
      error = std::string("it ends before its ") + what;
      return std::nullopt;
    }
    auto text = Unfield(fields[next++]);
    if (!text) {
      error = std::string("its ") + what + " holds an escape that is not %HH";
    }
    return text;
  }

  // The field must be digits to its end. An empty one needs its own check, since from_chars would
  // stop where it began, which is also the field's end. When Text gave nothing, its error is kept.
  std::optional<std::uint64_t> Whole(const char* what, std::uint64_t most) {
    const auto text = Text(what);
    std::uint64_t value = 0;
    if (text &&
        (text->empty() ||
         std::from_chars(text->data(), text->data() + text->size(), value)
                 .ptr != text->data() + text->size() ||
         value > most)) {
      error = std::string("its ") + what + " is no whole number up to " +
              std::to_string(most);
      return std::nullopt;
    }
    return text ? std::optional(value) : std::nullopt;
  }

  std::optional<double> Seconds(const char* what) {
    const auto text = Text(what);
    if (!text) {
      return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // strtod counts an empty text as read to its end and accepts "inf" and "nan", so each is
    // refused apart. A NUL unescaped from %00 stops it early, which the comparison with the text's
    // size finds.
    if (text->empty() || end != text->c_str() + text->size() ||
        !std::isfinite(value) || value < 0 || value > kMostSeconds) {
      error = std::string("its ") + what + " is no number of seconds";
      return std::nullopt;
    }
    return value;
  }
};

// The pieces are views into `line`, whose text must outlive them. An empty line gives one empty
// field, and a tab at the end gives an empty last field, so no empty text is lost.
std::vector<std::string_view> SplitAtTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) {
      return fields;
    }
    line.remove_prefix(tab + 1);
  }
}

// Whether `name` may name an entry of a folder.
bool IsEntryName(std::string_view name) {
  // The name was unescaped before this check, so a slash or a NUL written as %2F or %00 is found
  // too.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// One case of a record, read into `check`, which must be `due`.
bool ReadCase(Fields& fields, const CheckCase& due, CaseOutcome& check) {
  // A mismatch stored here makes the reads below yield nothing. It cannot overwrite an earlier
  // error, because a value comes back only while none stands.
  const auto name = fields.Text("case's name");
  if (name && *name != due.name) {
    fields.error = "its case '" + PlainText(*name) + "' is not '" +
                   PlainText(due.name) + "', due there";
  }
  const auto status = fields.Text("case's status");
  if (status && *status != "pass" && *status != "FAIL" && *status != "SKIP") {
    fields.error = "its status '" + PlainText(*status) +
                   "' is none of pass, FAIL and SKIP";
  }
  const auto reason = fields.Text("case's reason");
  const auto seconds = fields.Seconds("case's seconds");
  const auto faulty = fields.Whole("faulty line", std::uint64_t{1} << 53);
  const auto replay = fields.Text("replay page");
  const auto lines = fields.Whole("count of lines", kMostLines);
  if (!fields.error.empty()) {
    return false;
  }
  check.name = *name;
  check.status = *status;
  check.reason = *reason;
  check.seconds = *seconds;
  check.faultyLine = std::size_t(*faulty);
  check.replay = *replay;
  for (std::uint64_t i = 0; i < *lines; ++i) {
    const auto line = fields.Text("lines");
    if (!line) {
      return false;
    }
    check.lines.push_back(*line);
  }
  return true;
}

// One record, `line`, read into `student`; empty, or what is wrong with it.
std::string ReadRecord(std::string_view line,
                       const std::vector<CheckCase>& cases,
                       StudentOutcome& student) {
  Fields fields;
  fields.fields = SplitAtTabs(line);
  const auto kind = fields.Text("kind");
  if (kind && *kind != "student") {
    return "it is no student's record";
  }
  const auto name = fields.Text("student's name");
  if (name && !IsEntryName(*name)) {
    return "its student's name is none a folder's entry can have";
  }
  const auto seconds = fields.Seconds("seconds");
  // A count above the cases due is refused by Whole, a lower one just below, so the loop can take
  // one case for each one due.
  const auto count = fields.Whole("count of cases", cases.size());
  if (count && *count != cases.size()) {
    return "it holds " + std::to_string(*count) + " cases, not " +
           std::to_string(cases.size());
  }
  if (!fields.error.empty()) {
    return fields.error;
  }
  student.name = *name;
  student.seconds = *seconds;
  for (const CheckCase& due : cases) {
    CaseOutcome check;
    if (!ReadCase(fields, due, check)) {
      return fields.error;
    }
    // The record holds no tally: it is counted from the statuses, so the two cannot disagree.
    student.passed += check.status == "pass" ? 1 : 0;
    student.failed += check.status == "FAIL" ? 1 : 0;
    student.notGraded += check.status == "SKIP" ? 1 : 0;
    student.cases.push_back(std::move(check));
  }
  return fields.Left() ? "it goes on past its last case" : "";
}

}  // namespace

std::string JournalHeading(const std::vector<std::int32_t>& counts,
                           int repeat) {
  // For counts 1 and 2 and repeat 1 the second line is "cases", "1,2" and "1". ReadJournal
  // compares the heading byte for byte, so a change of its form makes journals already written
  // refused.
  std::string heading = std::string(kJournalFirstLine) + "\ncases\t";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    heading += (i == 0 ? "" : ",") + std::to_string(counts[i]);
  }
  return heading + "\t" + std::to_string(repeat) + "\n";
}

std::string JournalRecord(const StudentOutcome& student) {
  // The cases, and the lines of each case, are preceded by their count, as nothing else tells a
  // reader where they end. The order of fields must match ReadRecord and ReadCase.
  std::string record = "student\t" + Field(student.name) + "\t" +
                       SecondsField(student.seconds) + "\t" +
                       std::to_string(student.cases.size());
  for (const CaseOutcome& check : student.cases) {
    record += "\t" + Field(check.name) + "\t" + Field(check.status) + "\t" +
              Field(check.reason) + "\t" + SecondsField(check.seconds) + "\t" +
              std::to_string(check.faultyLine) + "\t" + Field(check.replay) +
              "\t" + std::to_string(check.lines.size());
    for (const std::string& line : check.lines) {
      record += "\t" + Field(line);
    }
  }
  return record + "\n";
}

JournalRead ReadJournal(std::string_view text, std::string_view heading,
                        const std::vector<CheckCase>& cases) {
  JournalRead read;
  if (!text.starts_with(heading)) {
    read.error = text.starts_with(std::string(kJournalFirstLine) + "\n")
                     ? "it holds the grades of other cases than these "
                       "(other --counts or --repeat)"
                     : "it is no journal of dining-check's";
    return read;
  }
  std::unordered_map<std::string, std::size_t> where;
  std::size_t at = heading.size();
  read.whole = at;
  for (std::size_t number = 3;; ++number) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      return read;  // what follows the last newline was cut short
    }
    StudentOutcome student;
    if (const std::string wrong =
            ReadRecord(text.substr(at, end - at), cases, student);
        !wrong.empty()) {
      read.error = "line " + std::to_string(number) + ": " + wrong;
      return read;
    }
    // try_emplace copies the name as its key, so moving the student afterwards leaves the key
    // whole. A name already held keeps its first index, and the later grade takes that place.
    const auto [found, added] =
        where.try_emplace(student.name, read.students.size());
    if (added) {
      read.students.push_back(std::move(student));
    } else {
      read.students[found->second] = std::move(student);
    }
    at = end + 1;
    // Moved on only after the record was accepted, so on an error `whole` ends before the refused
    // line.
    read.whole = at;
  }
}

}  // namespace dining
