/*
 * Turns the graded outcomes of students into a summary line, a CSV table, a JUnit report, an HTML
 * page or a feedback file. Names and reasons go through PlainText or Plain first and then through
 * the escaping of the format, in that order. The functions keep no state and only read the
 * outcomes they are given; they take the tally as it stands, without comparing it with the cases'
 * statuses. The page's embedded style and script find its parts by the classes, ids and data
 * attributes written here, so these must change together.
 */
#include "check/class_reports.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "common/plain_text.h"
#include "views/page_script.h"

namespace dining {
namespace {

// A reason or a note as it is when it is plain text already (a backslash
// aside, PlainText would leave it so), else through PlainText whole: so
// text that went through PlainText once is never escaped twice, and text
// that did not is.
std::string Plain(std::string_view text) {
  // Only a copy is altered: with its backslashes replaced, it shows whether anything but a
  // backslash would be escaped. A reason that already spells \x1b in four characters is returned
  // as it came, while one holding the control byte itself goes through PlainText.
  std::string probe(text);
  for (char& c : probe) {
    c = c == '\\' ? 'a' : c;
  }
  return PlainText(probe) == probe ? std::string(text) : PlainText(text);
}

// Rounds `seconds` to the given number of decimals: 1.5 with 3 gives 1.500. snprintf cuts what
// would not fit the buffer.
std::string Decimals(double seconds, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return text;
}

// The student's first case that failed; null when none did.
const CaseOutcome* FirstFailing(const StudentOutcome& student) {
  // A case that was not graded is passed over. The pointer leads into `student.cases`, so it holds
  // only while that list is unchanged.
  for (const CaseOutcome& check : student.cases) {
    if (check.status == "FAIL") {
      return &check;
    }
  }
  return nullptr;
}

// "CASE: REASON", or "CASE" alone when there is no reason.
std::string CaseAndReason(const CaseOutcome& check) {
  return PlainText(check.name) +
         (check.reason.empty() ? "" : ": " + Plain(check.reason));
}

// "P passed, F failed", and ", K not graded" when some were not.
std::string Tally(const StudentOutcome& student) {
  std::string tally = std::to_string(student.passed) + " passed, " +
                      std::to_string(student.failed) + " failed";
  if (student.notGraded > 0) {
    tally += ", " + std::to_string(student.notGraded) + " not graded";
  }
  return tally;
}

// One field of a CSV row: a formula's first character disarmed, and
// quoted when it must be.
std::string CsvField(std::string_view text) {
  std::string field(text);
  // Spreadsheets may take a cell that starts with one of these signs for a formula. Leading blanks
  // are skipped in the search, but the apostrophe goes before them: " =1+1" becomes "' =1+1". It
  // is added ahead of the quoting below, so that in a field such as "=a,b" it ends up inside the
  // quotes. A negative number gets one too.
  const std::size_t first = field.find_first_not_of(' ');
  if (first != std::string::npos &&
      std::string_view("=+-@").find(field[first]) != std::string_view::npos) {
    field.insert(0, 1, '\'');
  }
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  // A quote inside the field is doubled, so a"b becomes "a""b".
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  return quoted + "\"";
}

// The first field must not be empty: the row's own emptiness tells that no comma is due yet, so
// the comma after an empty first field would be missing. Later fields may be empty.
std::string CsvRow(std::initializer_list<std::string_view> fields) {
  std::string row;
  for (const std::string_view field : fields) {
    row += (row.empty() ? "" : ",") + CsvField(field);
  }
  return row + "\r\n";
}

// The counts a JUnit suite, or the whole, carries.
struct JUnitCounts {
  // CountsOf fills these by position, so their order matters.
  std::size_t tests = 0;
  int failures = 0;
  int errors = 0;
  int skipped = 0;
  double seconds = 0;
};

std::string JUnitCountsText(const JUnitCounts& counts) {
  return "tests=\"" + std::to_string(counts.tests) + "\" failures=\"" +
         std::to_string(counts.failures) + "\" errors=\"" +
         std::to_string(counts.errors) + "\" skipped=\"" +
         std::to_string(counts.skipped) + "\" time=\"" +
         Decimals(counts.seconds, 3) + "\"";
}

// A refused student counts as one test with one error, which matches the single "submission"
// testcase ClassJUnit writes for it. Otherwise the tally kept in `student` is used, and the
// statuses are not counted again.
JUnitCounts CountsOf(const StudentOutcome& student) {
  if (!student.refused.empty()) {
    return {1, 0, 1, 0, student.seconds};
  }
  return {student.cases.size(), student.failed, 0, student.notGraded,
          student.seconds};
}

// `classname` comes escaped from the caller, while the case's own texts are escaped here. A status
// other than FAIL and SKIP is written as a passed test, with its reason, if it has one, as output.
std::string JUnitCase(const std::string& classname, const CaseOutcome& check) {
  std::string xml = "    <testcase classname=\"" + classname + "\" name=\"" +
                    XmlEscaped(PlainText(check.name)) + "\" time=\"" +
                    Decimals(check.seconds, 3) + "\"";
  const std::string reason = XmlEscaped(Plain(check.reason));
  if (check.status == "FAIL") {
    return xml + ">\n      <failure message=\"" + reason + "\">" + reason +
           "</failure>\n    </testcase>\n";
  }
  if (check.status == "SKIP") {
    return xml + ">\n      <skipped message=\"" + reason +
           "\"/>\n    </testcase>\n";
  }
  return xml + (reason.empty()
                    ? "/>\n"
                    : "><system-out>" + reason + "</system-out></testcase>\n");
}

// What the protocol asks of a program, for a kind of reason: `seen` is a
// phrase that only reasons of that kind hold. The kind told is the one whose
// phrase comes first in the reason (a reason says what went wrong first,
// then what may have had to do with it), or the first of those there.
struct Asked {
  std::string_view seen;
  std::string_view asks;
};

// The phrases are the judge's and the grader's own words, never those of a
// line a run writes, so what a reason quotes of a run cannot match them.
constexpr std::string_view kNothingLeft =
    "a program that leaves nothing behind: every thread and process it "
    "starts has ended, or been waited for, before it exits.";
// Shared by several entries: FeedbackCase compares the texts themselves, so two failures of
// different kinds that lead to this one are explained once and then referred back to.
constexpr std::string_view kReportLast =
    "the report only after the last tick, once every philosopher has eaten "
    "twice: 'Philosopher I eating count: 2' for each philosopher, in index "
    "order, one line each.";
constexpr std::string_view kWholeTick =
    "each tick whole: the state line of every philosopher, in index order "
    "from 0, then the post of one permit, then 'A thread was released...'.";
// The size has to equal the number of entries. A spare entry would get an empty `seen`, which find
// reports at 0 in every reason, and advice found further on in the text would be lost. Each `asks`
// starts in lower case, as FeedbackCase raises its first letter, and ends with its own full stop.
constexpr std::array<Asked, 36> kAsked = {{
    {"could not be started",
     "a program that starts: the file must be executable, and a script's "
     "first line (#!) must name an interpreter the machine has, by a path "
     "that exists there."},
    {"never ran more than one thread",
     "a thread (or a process) of its own for each philosopher, started in "
     "index order, beside the supervisor, the main thread: printing a valid "
     "schedule from one thread is not the protocol."},
    {"a hang, ended by",
     "a run that ends by itself: each philosopher ends after its second "
     "meal, the supervisor stops ticking once every philosopher has eaten "
     "twice, writes the report, waits for the threads and exits 0."},
    {"ended by SIG",
     "a program that ends by returning from main or by exit with status 0, "
     "not by a signal: a crash (a bad pointer, an abort, a failed "
     "assertion) fails the case however good the lines before it were."},
    {"running when it ended", kNothingLeft},
    {"still running after it ended", kNothingLeft},
    {"of CPU time",
     "waiting that costs no CPU: a hungry philosopher waits on the "
     "semaphore, and the supervisor sleeps through its tick, rather than "
     "looping until something changes."},
    {"too much output",
     "only the protocol's lines: a run of N philosophers writes ten lines "
     "of each philosopher's own, a waiting line for each meal, a tick's "
     "state lines and released line, and the report, nothing else."},
    {"cap of",
     "no more memory, processes or CPUs than a run of a few philosophers "
     "needs: the grader's box caps them, and a program that reaches a cap "
     "is most often looping or starting threads without end."},
    {"wrote on standard error",
     "nothing on standard error in a run that succeeds: write no "
     "diagnostics or debugging output there (or anywhere) when nothing went "
     "wrong."},
    {"where 0 was due",
     "exit status 0 once the run is over, and after the complaint about the "
     "arguments as well."},
    {"Too few arguments",
     "with no argument, exactly the line 'Too few arguments, exiting...' "
     "and nothing else, then exit 0."},
    {"Too many arguments",
     "with two or more arguments, exactly the line 'Too many arguments, "
     "exiting...' and nothing else, then exit 0."},
    {"where the output should have ended",
     "only the lines due: a count of 0 prints nothing at all, and a "
     "complaint about the arguments is its one line alone."},
    {"where a run of no philosophers ends",
     "a count of 0 prints nothing and ends at once."},
    {"where start-up may take",
     "a first line soon after the start: start the philosophers and write "
     "the first lines at once, and flush each line as it is written."},
    {"in one piece",
     "each line written as it happens, so that the ticks can be timed: "
     "flush standard output after each line (a pipe, unlike a terminal, "
     "holds lines back until its buffer fills or the program ends)."},
    {"where a tick is a second",
     "ticks of a second, timed as the lines come: after each released line "
     "the supervisor sleeps one second; write each line as it happens and "
     "flush standard output after each one (a pipe, unlike a terminal, "
     "holds lines back until its buffer fills or the program ends)."},
    {"were due",
     "as many philosophers as the argument says, read as C's %d reads it: "
     "blanks and a sign may come before the digits, and what follows them "
     "is ignored."},
    {"could not hold then",
     "the stores in their order against the lines: write the thinking "
     "line, then store state 0; store state 1, then write the hungry line; "
     "write the eating line, then store state 2 and count the meal. The "
     "supervisor shows each state as it reads it when it writes the state "
     "line, so a state stored before its own line can show too early."},
    {"without having asked for a permit",
     "a meal only after asking: the hungry line, then the waiting line 'A "
     "thread was put into waiting...', then the wait on the semaphore, then "
     "the eating line."},
    {"no permit",
     "a meal only with a permit from the semaphore: one at the start, and "
     "one more each tick, posted by the supervisor after the tick's state "
     "lines and before its released line; each philosopher waits on the "
     "semaphore between its waiting line and its eating line."},
    {"but no philosopher is hungry",
     "one waiting line after each hungry line, written by the hungry "
     "philosopher just before it waits on the semaphore."},
    {"out of its cycle's order",
     "each philosopher's own lines in one cycle: thinking, hungry, eating, "
     "putting forks down, twice over, then thinking and 'ate twice', after "
     "which it ends."},
    {"not a line the program writes",
     "only the protocol's lines, each exactly as written ('Philosopher I is "
     "thinking...' and so on), ended by a newline alone, and each written "
     "whole by one call while holding the lines' lock, so that the lines of "
     "two threads never mix."},
    {"the first tick shows",
     "philosophers numbered from 0 to N - 1, every one of them started "
     "before the supervisor's first tick, whose state lines name them all."},
    {"ids are below the count", "philosophers numbered from 0 to N - 1."},
    {"the first tick ends with",
     "every philosopher's thread started before the supervisor's first "
     "tick, whose state lines name them all."},
    {"eaten twice",
     "no tick once every philosopher has eaten twice: the supervisor checks "
     "that first, holding the lines' lock, and then stops ticking."},
    {"a report line", kReportLast},
    {"the report began", kReportLast},
    {"the report of", kReportLast},
    {"an eating count of", kReportLast},
    {"released line", kWholeTick},
    {"where philosopher", kWholeTick},
    {"cut short after line",
     "a whole run: every philosopher eats twice and ends, the supervisor "
     "ticks until then and writes the whole report, and the program exits "
     "0."},
}};

// What the protocol asks where `check` went wrong; empty when no kind of
// reason fits.
std::string_view AskedOf(const CaseOutcome& check) {
  // find gives npos for an absent phrase, and npos is never below `earliest`, so no separate test
  // is needed. The strict comparison keeps the entry that stands first in the table when two
  // phrases begin at the same place. In a text such as "a hang, ended by SIGKILL" the hang's
  // phrase is found at 0 and "ended by SIG" at 8, so the advice about hangs wins.
  std::string_view asks;
  std::size_t earliest = std::string::npos;
  for (const Asked& asked : kAsked) {
    const std::size_t at = check.reason.find(asked.seen);
    if (at < earliest) {
      earliest = at;
      asks = asked.asks;
    }
  }
  return asks;
}

// The number of the first of `check`'s lines: they end at the faulty one.
std::size_t FirstLineNumber(const CaseOutcome& check) {
  return check.faultyLine >= check.lines.size()
             ? check.faultyLine - check.lines.size() + 1
             : 1;
}

// The first lines of a run, numbered, the faulty one marked with ">>".
std::string NumberedLines(const CaseOutcome& check) {
  if (check.lines.empty()) {
    return "";
  }
  const std::size_t first = FirstLineNumber(check);
  const int width = int(std::to_string(first + check.lines.size() - 1).size());
  std::string shown;
  for (std::size_t i = 0; i < check.lines.size(); ++i) {
    // Numbers start at 1, so a case whose faulty line is 0 has none marked.
    const std::size_t number = first + i;
    // Seven characters surround the number, and a 64-bit number has at most 20 digits, so 40 are
    // enough.
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "  %s %*zu  ",
                  number == check.faultyLine ? ">>" : "  ", width, number);
    shown += prefix + PlainText(check.lines[i]) + "\n";
  }
  return shown;
}

// `text` as lines of at most kFeedbackWidth columns, broken at blanks
// (a word longer than a line stays whole), each after `indent`.
constexpr std::size_t kFeedbackWidth = 76;

// The width counts bytes and includes the indent. A `line` longer than the indent holds a word
// already; only then is it broken or given a blank before the next word, which lets an overlong
// word stand on a line of its own. Newlines in `text` are not looked for.
std::string Wrapped(std::string_view text, std::string_view indent) {
  std::string wrapped;
  std::string line(indent);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    end = end == std::string_view::npos ? text.size() : end;
    const std::string_view word = text.substr(at, end - at);
    // A line of 70 takes a word of 5 (70 + 1 + 5 = 76) but not one of 6.
    if (line.size() > indent.size() &&
        line.size() + 1 + word.size() > kFeedbackWidth) {
      wrapped += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + std::string(word);
    // Steps over the blank. After the last word this passes the end and stops the loop, and the
    // return adds the line still in hand. An empty text gives the indent alone.
    at = end + 1;
  }
  return wrapped + line + "\n";
}

// What a failing or ungraded case of a feedback file says: why, the run's
// lines, what the protocol asks (or, when an earlier case said the same,
// which one did).
std::string FeedbackCase(
    const CaseOutcome& check,
    std::vector<std::pair<std::string_view, std::string>>& told) {
  const bool failed = check.status == "FAIL";
  std::string text =
      (failed ? "FAIL  " : "SKIP  ") + PlainText(check.name) +
      "\n  What happened: " +
      (check.reason.empty() ? "no reason was given" : Plain(check.reason)) +
      "\n";
  if (!check.lines.empty()) {
    text += check.faultyLine > 0
                ? "  The run's first lines, the faulty one marked >>:\n"
                : "  The run's first lines:\n";
    text += NumberedLines(check);
  }
  // A case that was not graded ends here, so it gets no advice and adds nothing to `told`.
  if (!failed) {
    return text + Wrapped(
                      "Not your program's doing: the grader could not "
                      "run or time this case (a busy machine, or "
                      "something it lacked), so it counts neither way; "
                      "grade it again.",
                      "  ");
  }
  const std::string_view asks = AskedOf(check);
  if (asks.empty()) {
    return text;
  }
  // `told` lasts through all of one student's cases and holds, for each text, the case that first
  // carried it. As the cases are handled in the order they are printed, that case does stand
  // above. The views stay valid because they point at the table's constants.
  for (const auto& [kind, where] : told) {
    if (kind == asks) {
      text += "  What the protocol asks here: as said at ";
      return text + where + " above.\n";
    }
  }
  told.emplace_back(asks, "'" + PlainText(check.name) + "'");
  // A copy, since the table is constant. An empty text was ruled out above, so said[0] is there.
  // The cast is needed because toupper must not be given a negative char.
  std::string said(asks);
  said[0] = char(std::toupper(static_cast<unsigned char>(said[0])));
  return text + "  What the protocol asks here:\n" + Wrapped(said, "    ");
}

// The class page's style sheet, in the manner of the replay page's.
constexpr const char kClassPageStyle[] = R"css(
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 14px;
       margin: 8px 12px; color: #222222; background: #ffffff; }
h1 { font-size: 18px; margin: 0 0 4px 0; }
#tally { margin: 0 0 8px 0; }
table { border-collapse: collapse; }
#students > thead th { text-align: left; background: #eeeeee;
                       border-bottom: 2px solid #999999; }
#students > thead button { font: inherit; font-weight: bold; border: 0;
                           background: none; cursor: pointer; padding: 2px 4px; }
#students > thead th[aria-sort="ascending"] button::after { content: " \25B2"; }
#students > thead th[aria-sort="descending"] button::after { content: " \25BC"; }
#students > tbody > tr.student > td { border-top: 1px solid #cccccc;
                                       padding: 2px 6px; vertical-align: top; }
#students td.number, #students th.number { text-align: right; }
#students td.name, table.cases td:first-child { white-space: nowrap; }
button.open { font: inherit; border: 0; background: none; cursor: pointer;
              padding: 0; text-align: left; color: #0050a0; }
button.open::before { content: "\25B8 "; }
button.open[aria-expanded="true"]::before { content: "\25BE "; }
tr.student.failed td.first, tr.student.refused td.first { color: #b04a00; }
td.cases { padding: 4px 6px 10px 24px; }
table.cases th, table.cases td { border: 1px solid #cccccc; padding: 2px 6px;
                                 text-align: left; vertical-align: top; }
tr.FAIL td.status { color: #b04a00; font-weight: bold; }
tr.SKIP td.status { color: #666666; }
ol.lines { font-family: monospace; margin: 4px 0; padding-left: 5em;
           white-space: pre; }
ol.lines li.faulty { color: #b04a00; font-weight: bold; background: #fff2a8; }
ol.lines li.faulty::after { content: "  \25C0  the faulty line";
                            font-family: sans-serif; font-weight: normal; }
)css";

// The class page's script: sorting by a column (a click on its heading, a
// second one turns the order round; ties in the class's own order), and
// opening a student to its cases (a click on its name).
constexpr const char kClassPageScript[] = R"js(
"use strict";
(() => {
  const table = document.getElementById("students");
  const heads = Array.from(table.tHead.rows[0].cells);
  const collator = new Intl.Collator(undefined, {numeric: true});
  const key = (body, column) => body.rows[0].cells[column].dataset.sort;
  function sortBy(column) {
    const head = heads[column];
    const ascending = head.getAttribute("aria-sort") !== "ascending";
    for (const other of heads) other.removeAttribute("aria-sort");
    head.setAttribute("aria-sort", ascending ? "ascending" : "descending");
    const numeric = head.classList.contains("number");
    const bodies = Array.from(table.tBodies);
    bodies.sort((a, b) => {
      const x = key(a, column);
      const y = key(b, column);
      const order = numeric ? Number(x) - Number(y) : collator.compare(x, y);
      return (ascending ? order : -order) ||
          Number(a.dataset.index) - Number(b.dataset.index);
    });
    const sorted = document.createDocumentFragment();
    for (const body of bodies) sorted.appendChild(body);
    table.appendChild(sorted);
  }
  heads.forEach((head, column) => head.querySelector("button")
      .addEventListener("click", () => sortBy(column)));
  table.addEventListener("click", (event) => {
    const button = event.target.closest("button.open");
    if (!button) return;
    const cases = document.getElementById(button.getAttribute("aria-controls"));
    cases.hidden = !cases.hidden;
    button.setAttribute("aria-expanded", String(!cases.hidden));
  });
})();
)js";

// Untrusted text as the page shows it: plain text, then XML's escapes (for
// a text node or an attribute alike).
std::string Html(std::string_view text) { return XmlEscaped(PlainText(text)); }

// `path`, relative to the page, as a link's address: "./" and then every
// byte but a letter, a digit, / - . _ or ~ as %HH, so that no scheme
// (javascript:), host or query can be made of it.
std::string RelativeHref(std::string_view path) {
  // For instance "javascript:console.log(2)//" becomes "./javascript%3Aconsole.log%282%29//",
  // which a browser resolves as a path from the page's folder. '%' is escaped as well, so `path`
  // must be given unescaped: an escape already in it would become literal text.
  std::string href = "./";
  for (const char c : path) {
    // isalnum must not be given a negative value, which a plain char above 0x7f can be.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 ||
        std::string_view("/-._~").find(c) != std::string_view::npos) {
      href += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", unsigned{byte});
      href += escape;
    }
  }
  return href;
}

// A cell of a student's row, sorted by `key`, both escaped already.
std::string Cell(const std::string& key, const std::string& shown,
                 const char* kind) {
  // The page's script sorts by data-sort, so what is shown may differ from the key, as it does for
  // a student's name, which is shown as a button.
  return "<td class=\"" + std::string(kind) + "\" data-sort=\"" + key + "\">" +
         shown + "</td>";
}

std::string CountCell(const StudentOutcome& student, int count) {
  // A refused student has no counts: the cell is blank, and its key of -1 sorts below a true 0. An
  // empty key would not, since the script's Number() reads it as 0.
  return student.refused.empty()
             ? Cell(std::to_string(count), std::to_string(count), "number")
             : Cell("-1", "", "number");
}

// What a case of the page shows: its name, result, time and reason, and for
// a fault the run's first lines, the faulty one marked, and the replay.
std::string CaseRow(const CaseOutcome& check) {
  // The status serves as the row's class too, which is how the style sheet colours tr.FAIL and
  // tr.SKIP.
  const std::string status = Html(check.status);
  std::string row = "<tr class=\"" + status + "\"><td>" + Html(check.name) +
                    "</td><td class=\"status\">" + status +
                    "</td><td class=\"number\">" + Decimals(check.seconds, 2) +
                    "</td><td>" + XmlEscaped(Plain(check.reason));
  if (!check.lines.empty()) {
    // The browser numbers the list itself from `start`, so the numbers agree with those
    // NumberedLines gives in the feedback.
    const std::size_t first = FirstLineNumber(check);
    row += "<ol class=\"lines\" start=\"" + std::to_string(first) + "\">";
    for (std::size_t i = 0; i < check.lines.size(); ++i) {
      row += first + i == check.faultyLine ? "<li class=\"faulty\">" : "<li>";
      row += Html(check.lines[i]) + "</li>";
    }
    row += "</ol>";
  }
  if (!check.replay.empty()) {
    row += "<a class=\"replay\" href=\"" +
           XmlEscaped(RelativeHref(check.replay)) +
           "\">the run's replay page</a>";
  }
  return row + "</td></tr>\n";
}

// A student's part of the table: its row, and its cases, hidden until
// opened.
std::string StudentRows(const StudentOutcome& student, std::size_t index) {
  const std::string name = Html(student.name);
  // The id comes from the index and not from the name, which may hold blanks that an id cannot.
  // The button's aria-controls must carry the same id, as the script finds the cases to open by
  // it.
  const std::string id = "cases" + std::to_string(index);
  std::string first;
  const char* kind = "passed";
  if (!student.refused.empty()) {
    first = "refused: " + XmlEscaped(Plain(student.refused));
    kind = "refused";
  } else if (const CaseOutcome* failing = FirstFailing(student)) {
    first = XmlEscaped(CaseAndReason(*failing));
    kind = "failed";
  }
  // Each student is a tbody of its own, so the script moves the row and its hidden cases as one.
  // data-index keeps the class's order, by which ties are settled.
  std::string rows = "<tbody data-index=\"" + std::to_string(index) +
                     "\"><tr class=\"student " + kind + "\">";
  // The cells follow the order of the headings in ClassPage, because the script finds a column's
  // key by its position.
  rows += Cell(name,
               "<button class=\"open\" aria-expanded=\"false\" "
               "aria-controls=\"" +
                   id + "\">" + name + "</button>",
               "name");
  // The first failure is its own sort key; a student who was graded and failed nothing has an
  // empty key and comes first in ascending order.
  rows += CountCell(student, student.passed) +
          CountCell(student, student.failed) +
          CountCell(student, student.notGraded) + Cell(first, first, "first");
  // The cell spans the table's five columns; a column added to the headings has to be counted here
  // as well.
  rows +=
      "</tr>\n<tr id=\"" + id + "\" hidden><td class=\"cases\" colspan=\"5\">";
  if (!student.refused.empty()) {
    rows += "<p>Not graded: " + XmlEscaped(Plain(student.refused)) + "</p>";
  } else {
    rows +=
        "<table class=\"cases\"><tr><th>case</th><th>result</th>"
        "<th>seconds</th><th>what was seen</th></tr>\n";
    for (const CaseOutcome& check : student.cases) {
      rows += CaseRow(check);
    }
    rows += "</table>";
  }
  return rows + "</td></tr></tbody>\n";
}

// "30 students: 20 passed every case, 8 failed some, 2 refused".
std::string ClassTally(const std::vector<StudentOutcome>& students) {
  int passed = 0;
  int failed = 0;
  int refused = 0;
  for (const StudentOutcome& student : students) {
    const bool graded = student.refused.empty();
    refused += graded ? 0 : 1;
    failed += graded && student.failed > 0 ? 1 : 0;
    passed += graded && student.failed == 0 && student.notGraded == 0 ? 1 : 0;
  }
  // The three counts exclude each other, so what is left are the students with no failure but some
  // case not graded. Of 30 students with 20 passed, 7 failed and 2 refused, 1 is left.
  const int partly = int(students.size()) - passed - failed - refused;
  std::string tally = std::to_string(students.size()) +
                      (students.size() == 1 ? " student: " : " students: ") +
                      std::to_string(passed) + " passed every case, " +
                      std::to_string(failed) + " failed some";
  if (partly > 0) {
    tally += ", " + std::to_string(partly) + " passed all those graded";
  }
  if (refused > 0) {
    tally += ", " + std::to_string(refused) + " refused";
  }
  return tally;
}
}  // namespace

std::string ClassSummaryLine(const StudentOutcome& student) {
  const std::string name = PlainText(student.name);
  if (!student.refused.empty()) {
    return name + ": refused: " + Plain(student.refused);
  }
  // Gives, for example, "ada: 8 passed, 1 failed, 1 not graded", and then the first failing case
  // with its reason.
  std::string line = name + ": " + Tally(student);
  if (const CaseOutcome* failing = FirstFailing(student)) {
    line += "; first failing: " + CaseAndReason(*failing);
  }
  return line;
}

std::string ClassCsv(const std::vector<StudentOutcome>& students) {
  std::string csv = CsvRow({"student", "case", "status", "reason", "seconds"});
  for (const StudentOutcome& student : students) {
    const std::string name = PlainText(student.name);
    // A refused student still gets one row, with no case and no seconds, so that the table does
    // not leave it out.
    if (!student.refused.empty()) {
      csv += CsvRow({name, "", "refused", Plain(student.refused), ""});
      continue;
    }
    for (const CaseOutcome& check : student.cases) {
      // The temporary strings live until the whole statement ends, so the views CsvRow takes of
      // them stay valid during the call.
      csv += CsvRow({name, PlainText(check.name), PlainText(check.status),
                     Plain(check.reason), Decimals(check.seconds, 3)});
    }
  }
  return csv;
}

std::string ClassJUnit(const std::vector<StudentOutcome>& students) {
  // The totals are attributes of the outermost opening tag, so the suites are gathered first and
  // that tag is put before them at the end.
  JUnitCounts all;
  std::string suites;
  for (const StudentOutcome& student : students) {
    const JUnitCounts counts = CountsOf(student);
    all.tests += counts.tests;
    all.failures += counts.failures;
    all.errors += counts.errors;
    all.skipped += counts.skipped;
    all.seconds += counts.seconds;
    // Made plain before the XML escapes: XML 1.0 allows most control characters in no form, not
    // even as a character reference, so they have to become ordinary text first.
    const std::string name = XmlEscaped(PlainText(student.name));
    const std::string classname = "dining-check." + name;
    suites +=
        "  <testsuite name=\"" + name + "\" " + JUnitCountsText(counts) + ">\n";
    if (!student.refused.empty()) {
      const std::string why = XmlEscaped(Plain(student.refused));
      suites += "    <testcase classname=\"" + classname +
                "\" name=\"submission\" time=\"0.000\">\n";
      suites += "      <error message=\"" + why + "\">";
      suites += why;
      suites += "</error>\n    </testcase>\n";
    }
    // A refused student is expected to hold no cases: CountsOf counts only the one test above, and
    // others would be written uncounted.
    for (const CaseOutcome& check : student.cases) {
      suites += JUnitCase(classname, check);
    }
    suites += "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites "
         "name=\"dining-check\" " +
         JUnitCountsText(all) + ">\n" + suites + "</testsuites>\n";
}

std::string ClassPage(const std::vector<StudentOutcome>& students,
                      const std::string& title) {
  const std::string heading = Html(title);
  // kOfflinePageHead has to end inside an open title element, since the closing tag is added here.
  // The script comes after the table because it runs as soon as it is read and looks up #students
  // at once. Columns whose heading has the class "number" are sorted as numbers, the others as
  // text.
  std::string page = kOfflinePageHead + heading + "</title>\n<style>" +
                     kClassPageStyle + "</style>\n</head>\n<body>\n<h1>" +
                     heading + "</h1>\n<p id=\"tally\">" +
                     ClassTally(students) +
                     ".</p>\n<table id=\"students\">\n<thead><tr>"
                     "<th><button>student</button></th>"
                     "<th class=\"number\"><button>passed</button></th>"
                     "<th class=\"number\"><button>failed</button></th>"
                     "<th class=\"number\"><button>not graded</button></th>"
                     "<th><button>first failure</button></th></tr></thead>\n";
  for (std::size_t i = 0; i < students.size(); ++i) {
    page += StudentRows(students[i], i);
  }
  return page + "</table>\n<script>" + kClassPageScript +
         "</script>\n</body>\n</html>\n";
}

std::string Feedback(const StudentOutcome& student) {
  std::string text =
      "dining-check: feedback for " + PlainText(student.name) + "\n\n";
  if (!student.refused.empty()) {
    return text +
           "Your submission could not be graded: " + Plain(student.refused) +
           "\n" +
           Wrapped(
               "A submission is a folder holding an executable named "
               "'run' (a program, or a script with its #! line), or a "
               "single executable file.",
               "");
  }
  // With one case of ten failed and one not graded, this reads "Of 10 cases, your program passed 8
  // and failed 1; 1 was not graded."
  text += "Of " + std::to_string(student.cases.size()) +
          " cases, your program passed " + std::to_string(student.passed) +
          " and failed " + std::to_string(student.failed);
  text += student.notGraded == 0
              ? ".\n"
              : "; " + std::to_string(student.notGraded) +
                    (student.notGraded == 1 ? " was" : " were") +
                    " not graded.\n";
  // Made anew for each student, so every feedback file gives an advice in full the first time it
  // is needed.
  std::vector<std::pair<std::string_view, std::string>> told;
  // The passed names are set aside, so that the cases needing attention come first.
  std::string passed;
  for (const CaseOutcome& check : student.cases) {
    if (check.status == "pass") {
      passed += "  " + PlainText(check.name) + "\n";
    } else {
      text += "\n" + FeedbackCase(check, told);
    }
  }
  // The choice rests on the tally, while the loop above went by the statuses, so `failed` and
  // `notGraded` must agree with the cases.
  if (student.failed + student.notGraded == 0) {
    text += "\nEvery case passed.\n";
  }
  // The list is left out when every case passed, as the line above says so already.
  if (!passed.empty() && student.failed + student.notGraded > 0) {
    text += "\nPassed:\n" + passed;
  }
  return text;
}

}  // namespace dining
