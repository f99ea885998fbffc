// The live view in a real terminal: tmux, with a server and a socket of the
// test's own, runs dining-transcript --live in a pane of a given size, and
// the test reads the screen as tmux holds it. The transcript comes through a
// FIFO that the test feeds a tick at a time, so that it knows what each
// screen must show; it waits for a screen only with a bound that a hang
// alone can cross.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

constexpr std::chrono::seconds kHangBound{60};

using Screen = std::vector<std::string>;

// A folder of the test's own, removed with what it holds when it goes.
struct Folder {
  std::string path;

  Folder() {
    char name[] = "/tmp/dining-live-XXXXXX";
    if (mkdtemp(name) != nullptr) {
      path = name;
    } else {
      ADD_FAILURE() << "no temporary folder";
    }
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

std::string Shown(const Screen& screen) {
  std::string all;
  for (const std::string& row : screen) {
    all += row + "\n";
  }
  return all;
}

// A tmux server of the test's own, with one pane of `columns` by `rows`
// that runs dining-transcript with `arguments` and then waits, so that its
// last screen stays; the tool's exit status goes into a file. The server,
// and the pane with it, ends with the Tmux.
struct Tmux {
  Folder own;
  std::string folder = own.path;
  std::string socket = folder + "/socket";

  Tmux(int columns, int rows, const std::vector<std::string>& arguments) {
    WriteFile(folder + "/tmux.conf", "set -g status off\n");
    std::string command =
        std::string("exec 2>") + folder + "/err; '" + kDiningTranscript + "'";
    for (const std::string& argument : arguments) {
      command += " '" + argument + "'";
    }
    command += "; echo $? > " + folder + "/status.new; mv " + folder +
               "/status.new " + folder + "/status; exec sleep 600";
    Run({"-f", folder + "/tmux.conf", "new-session", "-d", "-x",
         std::to_string(columns), "-y", std::to_string(rows), "sh", "-c",
         command});
  }
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  ProgramRun Run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-S", socket});
    ProgramStart start;
    start.program = DINING_TMUX;
    ProgramRun run = RunProgram(arguments, start);
    EXPECT_EQ(run.exitStatus, 0) << arguments[2] << ": " << run.err;
    return run;
  }

  Screen Capture() const {
    const std::string shown = Run({"capture-pane", "-p"}).out;
    Screen screen;
    for (std::size_t at = 0, end;
         (end = shown.find('\n', at)) != std::string::npos; at = end + 1) {
      screen.push_back(shown.substr(at, end - at));
    }
    return screen;
  }

  // The first screen that `wanted` takes, or the last one seen when none
  // did before the bound.
  Screen WaitFor(const std::function<bool(const Screen&)>& wanted) const {
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    Screen screen = Capture();
    while (!wanted(screen) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      screen = Capture();
    }
    return screen;
  }

  void Resize(int columns, int rows) const {
    Run({"resize-window", "-x", std::to_string(columns), "-y",
         std::to_string(rows)});
  }

  // The tool's exit status once it has ended, or -1 when it had not by the
  // bound.
  int Ended() const {
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    while (access((folder + "/status").c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > until) {
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::stoi(ReadFile(folder + "/status"));
  }
};

// A FIFO the test writes the transcript into, opened once the tool has
// opened it to read.
struct Feed {
  std::string path;
  int fd = -1;

  explicit Feed(const std::string& folder) : path(folder + "/transcript") {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  ~Feed() { Close(); }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  bool Open() {
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd >= 0 && fcntl(fd, F_SETFL, 0) == 0;
  }

  void Write(const std::string& text) const {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t wrote = write(fd, text.data() + at, text.size() - at);
      ASSERT_GT(wrote, 0);
      at += std::size_t(wrote);
    }
  }

  void Close() {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
};

std::string Testdata(const char* name) {
  return ReadFile(std::string(DINING_TESTDATA) + "/" + name);
}

// The transcript's ticks: each up to and including a released line, the
// rest after the last one.
std::vector<std::string> Ticks(const std::string& transcript) {
  const std::string released = "A thread was released...\n";
  std::vector<std::string> ticks;
  std::size_t at = 0;
  for (std::size_t found;
       (found = transcript.find(released, at)) != std::string::npos;
       at = found + released.size()) {
    ticks.push_back(transcript.substr(at, found + released.size() - at));
  }
  if (at < transcript.size()) {
    ticks.push_back(transcript.substr(at));
  }
  return ticks;
}

std::int64_t LineCount(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

// The philosophers whose cells are marked as having eaten, in the order
// the screen shows them.
std::vector<std::string> Marked(const Screen& screen) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::vector<std::string> ids;
  for (const std::string& row : screen) {
    // A marked cell: its id, a blank, its state's letter, its meals, '*'.
    for (std::size_t mark = row.find('*'); mark != std::string::npos;
         mark = row.find('*', mark + 1)) {
      if (mark < 4 || !digit(row[mark - 1]) ||
          std::string_view("THE.-").find(row[mark - 2]) ==
              std::string_view::npos ||
          row[mark - 3] != ' ' || !digit(row[mark - 4])) {
        continue;
      }
      std::size_t id = mark - 4;
      while (id > 0 && digit(row[id - 1])) {
        --id;
      }
      ids.push_back(row.substr(id, mark - 3 - id));
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The philosophers whose eating lines `tick` holds, in its order.
std::vector<std::string> Eaters(const std::string& tick) {
  constexpr std::string_view kStart = "Philosopher ";
  constexpr std::string_view kEating = " is eating...";
  std::vector<std::string> eaters;
  for (std::size_t at = 0, end;
       (end = tick.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line(tick.data() + at, end - at);
    if (line.starts_with(kStart) && line.ends_with(kEating)) {
      eaters.emplace_back(line.substr(
          kStart.size(), line.size() - kStart.size() - kEating.size()));
    }
  }
  return eaters;
}

bool HeaderOnTop(const Screen& screen, const std::string& philosophers) {
  return !screen.empty() && screen[0].starts_with(philosophers);
}

struct SizeCase {
  const char* name;
  int columns;
  int rows;
};

class LiveTerminalTest : public testing::TestWithParam<SizeCase> {};

// After each tick, the screen has the header on its top row, and lists and
// marks who ate in that tick.
TEST_P(LiveTerminalTest, ShowsEveryTicksMealsUnderTheHeader) {
  const std::string transcript = Testdata("four_philosophers.txt");
  const Folder folder;
  Feed feed(folder.path);
  const Tmux tmux(GetParam().columns, GetParam().rows, {"--live", feed.path});
  ASSERT_TRUE(feed.Open());
  std::int64_t lines = 0;
  int mealsSeen = 0;
  for (const std::string& tick : Ticks(transcript)) {
    feed.Write(tick);
    lines += LineCount(tick);
    const Screen screen = tmux.WaitFor([&](const Screen& shown) {
      return !shown.empty() &&
             shown[0].ends_with("line " + std::to_string(lines));
    });
    ASSERT_TRUE(HeaderOnTop(screen, "4 philosophers")) << Shown(screen);
    ASSERT_TRUE(screen[0].ends_with("line " + std::to_string(lines)))
        << Shown(screen);
    if (!tick.ends_with("A thread was released...\n")) {
      continue;  // after the last tick: the report
    }
    std::string ate = "ate this tick:";
    std::vector<std::string> eaters = Eaters(tick);
    for (const std::string& eater : eaters) {
      ate += " " + eater;
      ++mealsSeen;
    }
    if (eaters.empty()) {
      ate += " none";
    }
    EXPECT_NE(std::find(screen.begin(), screen.end(), ate), screen.end())
        << ate << "\n"
        << Shown(screen);
    std::sort(eaters.begin(), eaters.end());
    eaters.erase(std::unique(eaters.begin(), eaters.end()), eaters.end());
    EXPECT_EQ(Marked(screen), eaters) << Shown(screen);
  }
  EXPECT_GT(mealsSeen, 0);
  feed.Close();
  EXPECT_EQ(tmux.Ended(), 0);
  // Philosopher 1's last meal comes after the last released line, in no
  // tick's row: the last screen marks it all the same.
  const Screen last = tmux.Capture();
  EXPECT_NE(std::find(last.begin(), last.end(), "ate this tick: 1"), last.end())
      << Shown(last);
  EXPECT_EQ(Marked(last), std::vector<std::string>{"1"}) << Shown(last);
}

// A transcript with a fault past the middle of a run: the latest lines run
// on to the faulty one, marked, with the header on top and the verdict, cut
// to the width, last.
TEST_P(LiveTerminalTest, MarksTheFaultUnderTheLinesBeforeIt) {
  std::string transcript = Testdata("thirteen_philosophers_late_start.txt");
  const std::size_t middle =
      transcript.find("is thinking...\n", transcript.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  const std::size_t start = transcript.rfind('\n', middle) + 1;
  const std::size_t end = middle + std::string("is thinking...\n").size();
  const std::int64_t faulty = LineCount(transcript.substr(0, end)) + 1;
  transcript.insert(end, transcript.substr(start, end - start));
  const TemporaryFile file;
  WriteFile(file.path, transcript);
  ProgramStart tool;
  tool.program = kDiningTranscript;
  const std::string verdict = [&] {
    std::string out = RunProgram({file.path}, tool).out;
    out.pop_back();
    return out.substr(out.rfind('\n') + 1);
  }();
  ASSERT_TRUE(verdict.starts_with("fault at line " + std::to_string(faulty)))
      << verdict;

  const Tmux tmux(GetParam().columns, GetParam().rows, {"--live", file.path});
  EXPECT_EQ(tmux.Ended(), 1);
  const Screen screen = tmux.Capture();
  ASSERT_TRUE(HeaderOnTop(screen, "13 philosophers")) << Shown(screen);
  const auto latest = std::find(screen.begin(), screen.end(), "latest lines:");
  ASSERT_NE(latest, screen.end()) << Shown(screen);
  for (std::int64_t line = faulty - 5; line < faulty; ++line) {
    const std::string number = std::to_string(line);
    const std::string& row = latest[1 + (line - faulty + 5)];
    EXPECT_TRUE(row.starts_with(std::string(8 - number.size(), ' ') + number))
        << Shown(screen);
  }
  const std::string& marked = latest[6];
  EXPECT_TRUE(marked.starts_with(">")) << Shown(screen);
  EXPECT_NE(marked.find(std::to_string(faulty) + "  "), std::string::npos)
      << Shown(screen);
  EXPECT_NE(marked.find("<- the fault"), std::string::npos) << Shown(screen);
  std::size_t last = screen.size();
  while (last > 0 && screen[last - 1].empty()) {
    --last;
  }
  ASSERT_GT(last, 0U);
  EXPECT_EQ(screen[last - 1],
            verdict.substr(0, std::size_t(GetParam().columns)))
      << Shown(screen);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LiveTerminalTest,
                         testing::Values(SizeCase{"Standard", 80, 24},
                                         SizeCase{"Large", 160, 48}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return info.param.name;
                         });

// A replay takes at least a pace for each tick, and ends on the run's last
// screen, round the table.
TEST(LiveTerminalReplayTest, TakesAPaceForEachTick) {
  const TemporaryFile file;
  WriteFile(file.path, Testdata("four_philosophers.txt"));
  const auto begun = std::chrono::steady_clock::now();
  const Tmux tmux(80, 24,
                  {"--live", "--pace", "0.25", "--round-table", file.path});
  ASSERT_EQ(tmux.Ended(), 0);
  // Seven ticks and then the report: the last tick's lines end 1.75 s in.
  EXPECT_GE(std::chrono::steady_clock::now() - begun,
            std::chrono::milliseconds(1750));
  const Screen screen = tmux.Capture();
  ASSERT_TRUE(HeaderOnTop(screen, "4 philosophers   tick 7")) << Shown(screen);
  EXPECT_NE(std::find_if(screen.begin(), screen.end(),
                         [](const std::string& row) {
                           return row.find("0 permits left") !=
                                  std::string::npos;
                         }),
            screen.end())
      << Shown(screen);
  EXPECT_NE(std::find(screen.begin(), screen.end(),
                      "sound: 4 philosophers, 7 ticks, 8 meals, 0 permits "
                      "left over"),
            screen.end())
      << Shown(screen);
}

// A resize while the tool waits for lines redraws at once at the new size,
// smaller and larger.
TEST(LiveTerminalResizeTest, RedrawsAtTheNewSize) {
  const std::vector<std::string> ticks =
      Ticks(Testdata("four_philosophers.txt"));
  const Folder folder;
  Feed feed(folder.path);
  const Tmux tmux(80, 24, {"--live", feed.path});
  ASSERT_TRUE(feed.Open());
  feed.Write(ticks[0] + ticks[1]);
  const std::string lines =
      "line " + std::to_string(LineCount(ticks[0] + ticks[1]));
  Screen screen = tmux.WaitFor(
      [&](const Screen& shown) { return shown[0].ends_with(lines); });
  ASSERT_TRUE(screen[0].ends_with(lines)) << Shown(screen);

  // The header cut to the width on the top row, under it the legend or,
  // on a short screen, who ate, and the verdict so far.
  struct Resize {
    int columns;
    int rows;
    const char* second;  // the second row's start
  };
  for (const Resize& size :
       {Resize{40, 12, "ate in ticks"}, Resize{120, 40, "T thinking"}}) {
    const int columns = size.columns;
    const int rows = size.rows;
    const char* second = size.second;
    tmux.Resize(columns, rows);
    screen = tmux.WaitFor([&](const Screen& shown) {
      return int(shown.size()) == rows && shown[0].starts_with("4 philo") &&
             shown[1].starts_with(second) &&
             (columns < 80 || shown[0].ends_with(lines)) &&
             std::find_if(shown.begin(), shown.end(), [](const auto& row) {
               return row.starts_with("so far every line");
             }) != shown.end();
    });
    EXPECT_EQ(int(screen.size()), rows) << Shown(screen);
    ASSERT_TRUE(screen[0].starts_with("4 philo")) << Shown(screen);
    EXPECT_TRUE(screen[1].starts_with(second)) << Shown(screen);
    EXPECT_NE(std::find_if(screen.begin(), screen.end(),
                           [](const std::string& row) {
                             return row.starts_with("so far every line");
                           }),
              screen.end())
        << Shown(screen);
  }
  feed.Close();
  EXPECT_EQ(tmux.Ended(), 1);  // cut short
}

// A naive deadlock of five round the table, fed as it comes: once every
// philosopher holds its left fork, each fork shows and no cycle; once the
// cycle closes, every philosopher is marked in it and the cycle is spelt
// out, and the verdict ends the last screen.
TEST(LiveTerminalLabTest, ShowsTheForksAndThenTheCycleOfANaiveDeadlock) {
  const std::string transcript = Testdata("lab_naive_five.txt");
  std::size_t held = 0;  // the end of line 33, "Tick 3 begins..."
  for (int line = 0; line < 33; ++line) {
    held = transcript.find('\n', held) + 1;
  }
  const Folder folder;
  Feed feed(folder.path);
  const Tmux tmux(80, 24, {"--live", "--round-table", feed.path});
  ASSERT_TRUE(feed.Open());
  feed.Write(transcript.substr(0, held));
  Screen screen = tmux.WaitFor(
      [](const Screen& shown) { return shown[0].ends_with("line 33"); });
  ASSERT_TRUE(HeaderOnTop(screen,
                          "5 philosophers   tick 3   forks: 5 held, "
                          "0 free   line 33"))
      << Shown(screen);
  std::string all = Shown(screen);
  for (int fork = 0; fork < 5; ++fork) {
    EXPECT_NE(all.find("f" + std::to_string(fork)), std::string::npos)
        << fork << "\n"
        << all;
  }
  EXPECT_NE(all.find("waits: none"), std::string::npos) << all;
  EXPECT_EQ(all.find("deadlock:"), std::string::npos) << all;

  feed.Write(transcript.substr(held));
  feed.Close();
  const int status = tmux.Ended();
  screen = tmux.Capture();
  all = Shown(screen);
  EXPECT_GE(status, 0) << all;
  EXPECT_NE(all.find("deadlock: 0 -f1-> 1 -f2-> 2 -f3-> 3 -f4-> 4 -f0-> 0"),
            std::string::npos)
      << all;
  for (int id = 0; id < 5; ++id) {
    EXPECT_NE(all.find(std::to_string(id) + " H0!"), std::string::npos)
        << id << "\n"
        << all;
  }
}

// A replay of a lab run takes a pace for each of its ticks, which its tick
// lines end (it has no released line): three ticks and then the report.
TEST(LiveTerminalLabTest, TakesAPaceForEachOfALabRunsTicks) {
  const TemporaryFile file;
  WriteFile(file.path, Testdata("lab_naive_five.txt"));
  const auto begun = std::chrono::steady_clock::now();
  const Tmux tmux(80, 24,
                  {"--live", "--pace", "0.25", "--round-table", file.path});
  ASSERT_GE(tmux.Ended(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - begun,
            std::chrono::milliseconds(750));
  const Screen screen = tmux.Capture();
  ASSERT_TRUE(HeaderOnTop(screen, "5 philosophers   tick 3")) << Shown(screen);
  EXPECT_NE(Shown(screen).find("deadlock: 0 -f1-> 1"), std::string::npos)
      << Shown(screen);
}

}  // namespace
}  // namespace dining
