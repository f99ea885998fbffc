// The class page (ClassPage) in real browsers, headless Chromium and
// Firefox, offline: no message on the console (no error, no request its
// content security policy refused); a click on a column's heading sorts the
// students by it, a second turns the order round; a click on a student's
// name opens its cases, each failing one with its run's first lines
// numbered as in the run and the faulty one marked; a replay link leads to
// the page beside the class page, and one made of a hostile path stays a
// file's; a hostile name shows as text and makes no element.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_page.h"
#include "check/class_reports.h"
#include "class_outcomes.h"

namespace dining {
namespace {

struct Engine {
  const char* name;
  bool firefox;
};

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

// A state fault at line 12 of a run, its last three lines kept.
CaseOutcome StateFault(std::string name, std::string replay) {
  CaseOutcome check =
      Fault(std::move(name),
            "fault at line 12: 'Philosopher 0 state: 2': philosopher 0 shown "
            "in state 2, which it could not hold then: its lines allow 0 or 1",
            {"Philosopher 1 is thinking...", "A thread was released...",
             "Philosopher 0 state: 2"},
            12);
  check.replay = std::move(replay);
  return check;
}

// Five students: one refused, one whose name and replay path are hostile.
std::vector<StudentOutcome> Class() {
  const CaseOutcome pass = Case("no argument", "pass", "in 0.00 s");
  return {
      Student("cy", {pass, StateFault("count 1, run 1", ""),
                     StateFault("count 2, run 1", "")}),
      Student("ada", {pass, pass, pass}),
      Student("bob",
              {pass, pass,
               StateFault("count 2, run 1", "replays/bob/count-2-run-1.html"),
               Case("count 3, run 1", "SKIP", "not graded: busy")}),
      Refused("zed", "not a submission: no executable 'run' in it"),
      Student("<img src=x onerror=console.log(1)>\u202E\x1b",
              {StateFault("count 2, run 1", "javascript:console.log(2)//")}),
  };
}

constexpr const char kScript[] = R"(
function report(seen) {
  console.log("results:" + encodeURIComponent(seen.join("|")) + ":end");
}
const seen = [];
const names = () => Array.from(
    document.querySelectorAll("#students > tbody button.open"))
    .map((button) => button.textContent).join(",");
const heads = document.querySelectorAll("#students > thead button");
seen.push(names());
heads[2].click();
seen.push(names());
heads[2].click();
seen.push(names());
heads[0].click();
seen.push(names() + " " +
    heads[0].parentNode.getAttribute("aria-sort"));
heads[4].click();
seen.push(names());
const open = (name) => {
  const button = Array.from(document.querySelectorAll("button.open"))
      .find((button) => button.textContent === name);
  const cases = document.getElementById(button.getAttribute("aria-controls"));
  const before = cases.hidden + " " + cases.getBoundingClientRect().height;
  button.click();
  seen.push(before + " then " + cases.hidden + " " +
      (cases.getBoundingClientRect().height > 0) + " " +
      button.getAttribute("aria-expanded") + ", " +
      cases.querySelectorAll("table.cases tr").length + " rows");
  return cases;
};
const bob = open("bob");
const faulty = bob.querySelector("li.faulty");
const list = faulty.parentNode;
seen.push((list.start + Array.from(list.children).indexOf(faulty)) + " " +
    faulty.textContent + " " + (faulty.getBoundingClientRect().height > 0) +
    " " + bob.querySelectorAll("li.faulty").length);
const link = bob.querySelector("a.replay");
seen.push(link.href === new URL("replays/bob/count-2-run-1.html",
                                location.href).href);
const hostile = open("<img src=x onerror=console.log(1)>\\xe2\\x80\\xae\\x1b");
const bad = hostile.querySelector("a.replay");
seen.push(bad.protocol + " " +
    (bad.href.startsWith(new URL(".", location.href).href)) + " " +
    document.querySelectorAll("img").length);
report(seen);
)";

class ClassPageTest : public testing::TestWithParam<Engine> {};

std::string EngineName(const testing::TestParamInfo<Engine>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Engines, ClassPageTest,
                         testing::Values(Engine{"Chromium", false},
                                         Engine{"Firefox", true}),
                         EngineName);

TEST_P(ClassPageTest, SortsOpensAStudentAndMarksTheFaultyLineOffline) {
  std::string page = ClassPage(Class(), "Class <2026>");
  page.insert(page.rfind("</body>"),
              std::string("<script>{") + kScript + "}</script>\n");
  const Browsed browsed =
      BrowsePage(GetParam().firefox ? DINING_FIREFOX : DINING_CHROMIUM,
                 GetParam().firefox, page);
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{});
  const std::string hostile =
      "<img src=x onerror=console.log(1)>\\xe2\\x80\\xae\\x1b";
  EXPECT_EQ(browsed.results,
            "cy,ada,bob,zed," + hostile +
                "|"
                // By failures: the refused one first, ties in the class's
                // order.
                "zed,ada,bob," +
                hostile + ",cy|cy,bob," + hostile +
                ",ada,zed|"
                // By name.
                "<img src=x onerror=console.log(1)>\\xe2\\x80\\xae\\x1b,ada,"
                "bob,cy,zed ascending|"
                // By first failure: none first, then the case and its reason.
                "ada,cy,bob," +
                hostile +
                ",zed|"
                "true 0 then false true true, 5 rows|"
                "12 Philosopher 0 state: 2 true 1|true|"
                "true 0 then false true true, 2 rows|file: true 0")
      << browsed.log;
}

}  // namespace
}  // namespace dining
