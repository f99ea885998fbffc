/*
 * Checks the supervisor's helpers on hand-made tables, then whole runs through PhilosopherInit.
 * The helper tests start no thread: they set record fields directly or pass a starter that merely
 * returns a result. The run tests vary RunSettings (tick length, thread starter, sleep), capture
 * standard output and hand it to a transcript check, because the interleaving of lines differs
 * from run to run and cannot be compared with a fixed text. Each run must end before its outcome
 * and transcript are judged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "simulation/simulation.h"
#include "transcript_check.h"

namespace dining {
namespace {

using std::chrono::microseconds;

struct FullCase {
  std::vector<std::int32_t> eatingCounts;
  bool full;
};

class AllPhilosophersFullTest : public testing::TestWithParam<FullCase> {};

TEST_P(AllPhilosophersFullTest, TellsWhetherEveryoneAteTwice) {
  const FullCase& table = GetParam();
  // Sized once and then filled in place: a record holds atomics, so it can be neither copied nor
  // moved into the vector.
  std::vector<PhilosopherRecord> records(table.eatingCounts.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].eatingCount = table.eatingCounts[i];
  }
  EXPECT_EQ(AllPhilosophersFull(records.data(), std::int32_t(records.size())),
            table.full);
}

// The mixed tables put the hungry record in the middle and at the end, so a scan that looked only
// at the first or last record, or stopped early, would fail one of them.
INSTANTIATE_TEST_SUITE_P(
    Tables, AllPhilosophersFullTest,
    testing::Values(FullCase{{}, true}, FullCase{{2}, true},
                    FullCase{{2, 2, 2}, true}, FullCase{{0}, false},
                    FullCase{{1}, false}, FullCase{{2, 1, 2}, false},
                    FullCase{{2, 2, 0}, false}));

// The table's size where a size_t of 32 bits, as on i386 or armhf, would
// wrap round: 268435456 records of 16 bytes are 2^32 bytes.
struct SizeCase {
  std::int32_t count;
  // Empty when the size must be refused.
  std::optional<std::uint32_t> bytes;
};

class TableBytesTest : public testing::TestWithParam<SizeCase> {};

TEST_P(TableBytesTest, RefusesASizeThatDoesNotFit) {
  // The record size is fixed at 16 rather than taken from sizeof, so the boundary counts below
  // hold whatever a real record measures.
  EXPECT_EQ(TableBytes<std::uint32_t>(GetParam().count, 16), GetParam().bytes);
}

// The limit is 4294967295 / 16 = 268435455 records, which take 4294967280 bytes. One record more
// would wrap to 0 and two more to 16; 2147483647 records would wrap to 4294967280, a size that
// looks plausible.
INSTANTIATE_TEST_SUITE_P(ThirtyTwoBits, TableBytesTest,
                         testing::Values(SizeCase{0, 0}, SizeCase{1, 16},
                                         SizeCase{268435455, 4294967280U},
                                         SizeCase{268435456, std::nullopt},
                                         SizeCase{268435457, std::nullopt},
                                         SizeCase{2147483647, std::nullopt}));

TEST(TableBytesTest, FitsEveryCountInSixtyFourBits) {
  EXPECT_EQ(TableBytes<std::uint64_t>(2147483647, sizeof(PhilosopherRecord)),
            std::uint64_t{2147483647} * sizeof(PhilosopherRecord));
}

// What a ThreadStarter saw of the record it was asked to start.
struct SeenStart {
  std::int32_t id;
  std::int32_t eatingCount;
  std::int32_t state;
  // -1 while that record is still unfilled, -2 when there is no next record.
  std::int32_t nextId;  // the id of the next record at that moment
};

TEST(PhilosopherListInitTest, FillsEachRecordAndStartsItBeforeTheNext) {
  std::vector<PhilosopherRecord> table(4);
  // Values that a filled record must not keep, so that a field left unset shows up in what the
  // starter sees.
  for (PhilosopherRecord& record : table) {
    record.id = -1;
    record.eatingCount = 9;
    record.state = Eating;
  }
  std::vector<SeenStart> seen;
  const ThreadStarter recordStart = [&](PhilosopherRecord& record) {
    const std::size_t next = std::size_t(record.id) + 1;
    seen.push_back({record.id, record.eatingCount, record.state,
                    next < table.size() ? table[next].id : -2});
    // Claims success without creating a thread, so nothing has to be joined and no semaphore is
    // needed.
    return 0;
  };

  EXPECT_FALSE(PhilosopherListInit(table.data(), 4, recordStart));

  ASSERT_EQ(seen.size(), 4U);
  for (std::int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].id, i);
    EXPECT_EQ(seen[i].eatingCount, 0);
    EXPECT_EQ(seen[i].state, Thinking);
    // Filling the whole table before starting any thread would show i + 1 here instead of -1.
    EXPECT_EQ(seen[i].nextId, i < 3 ? -1 : -2) << "record " << i + 1;
  }
}

TEST(PhilosopherListInitTest, StopsAtTheFirstThreadThatCannotStart) {
  std::vector<PhilosopherRecord> table(5);
  int starts = 0;
  const ThreadStarter failThird = [&](PhilosopherRecord&) {
    // The third call is for index 2; a count still at 3 afterwards proves that no later start was
    // tried.
    return ++starts == 3 ? EAGAIN : 0;
  };

  const auto failure = PhilosopherListInit(table.data(), 5, failThird);

  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->id, 2);
  EXPECT_EQ(failure->error, EAGAIN);
  EXPECT_EQ(starts, 3);
}

struct RunCase {
  std::int32_t count;
  microseconds tick;
};

class PhilosopherInitTest : public testing::TestWithParam<RunCase> {};

TEST_P(PhilosopherInitTest, RunKeepsTheProtocol) {
  const RunCase& run = GetParam();
  RunOutcome outcome;
  const std::string output = CaptureStandardOutput(
      [&] { outcome = PhilosopherInit(run.count, WithTick(run.tick)); });

  EXPECT_TRUE(outcome.completed) << outcome.error;
  EXPECT_EQ(CheckTranscript(output, run.count).fault, "") << output;
}

// With a tick of 0 the supervisor may outpace the philosophers, so the check accepts more than 2N
// - 1 ticks. One philosopher with a single tick gives 12 + 1 * 2 + 1 = 15 lines.
INSTANTIATE_TEST_SUITE_P(Counts, PhilosopherInitTest,
                         testing::Values(RunCase{1, microseconds(500)},
                                         RunCase{2, microseconds(500)},
                                         RunCase{7, microseconds(200)},
                                         RunCase{13, microseconds(0)},
                                         RunCase{48, microseconds(100)}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                           // Test names must be unique within the suite, so two cases may not
                           // share a count.
                           return "Count" + std::to_string(info.param.count);
                         });

// An empty table already counts as full, so the run enters no tick and the default one-second
// sleep never happens.
TEST(PhilosopherInitTest, NoPhilosophersWriteNothing) {
  RunOutcome outcome;
  EXPECT_EQ(CaptureStandardOutput([&] { outcome = PhilosopherInit(0); }), "");
  EXPECT_TRUE(outcome.completed);
}

TEST(PhilosopherInitTest, EndsEveryTickWithOneSleepOfTheTick) {
  RunSettings settings = WithTick(microseconds(300));
  std::vector<std::chrono::nanoseconds> sleeps;
  // Called on the thread that runs PhilosopherInit, so the vector needs no lock.
  settings.sleepForTick = [&](std::chrono::nanoseconds tick) {
    sleeps.push_back(tick);
    SleepForTick(tick);
  };
  RunOutcome outcome;
  const std::string output =
      CaptureStandardOutput([&] { outcome = PhilosopherInit(3, settings); });

  const TranscriptCheck verdict = CheckTranscript(output, 3);
  EXPECT_EQ(verdict.fault, "") << output;
  // The number of ticks depends on timing, so it is taken from the transcript; the comparison
  // covers both how many sleeps there were and the length of each.
  EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(
                        std::size_t(verdict.ticks), microseconds(300)));
}

// Runs Philosopher on the record, then lingers a little before it counts
// itself finished, so that a run that did not join its threads returns first.
struct LingeringPhilosopher {
  PhilosopherRecord* record;
  std::atomic<int>* finished;
};

void* RunLingeringPhilosopher(void* argument) {
  const auto* lingering = static_cast<LingeringPhilosopher*>(argument);
  Philosopher(lingering->record);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Raised after the philosopher's last line, so a complete transcript alone does not imply a full
  // count; only the join does.
  lingering->finished->fetch_add(1);
  return nullptr;
}

TEST(PhilosopherInitTest, ReturnsOnlyOnceEveryPhilosopherThreadHasEnded) {
  constexpr std::int32_t kCount = 5;
  std::atomic<int> finished{0};
  std::vector<LingeringPhilosopher> lingering;
  // Each thread keeps a pointer to its element, so the vector must not reallocate while later
  // philosophers are added.
  lingering.reserve(kCount);
  RunSettings settings = WithTick(microseconds(0));
  settings.startThread = [&](PhilosopherRecord& record) {
    lingering.push_back({&record, &finished});
    return pthread_create(&record.thread, nullptr, RunLingeringPhilosopher,
                          &lingering.back());
  };
  RunOutcome outcome;
  const std::string output = CaptureStandardOutput(
      [&] { outcome = PhilosopherInit(kCount, settings); });

  EXPECT_EQ(finished.load(), kCount);
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(CheckTranscript(output, kCount).fault, "") << output;
}

// A start that fails gives the philosophers already started their remaining
// permits and joins them, so the run ends at once, with every line whole.
class StartFailureTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(StartFailureTest, EndsTheStartedPhilosophersAndSaysWhichFailed) {
  // Ids start at 0, so this is also the number of philosophers already started.
  const std::int32_t failing = GetParam();
  const ThreadStarter failAt = [&](PhilosopherRecord& record) {
    return record.id == failing ? EAGAIN : StartPhilosopherThread(record);
  };
  RunOutcome outcome;
  const std::string output = CaptureStandardOutput([&] {
    // A failed start must return without reaching a tick; if the run slept even once, the test
    // would hang for an hour.
    RunSettings settings = WithTick(std::chrono::hours(1));
    settings.startThread = failAt;
    outcome = PhilosopherInit(9, settings);
  });

  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.error, "cannot start philosopher " +
                               std::to_string(failing) +
                               ": Resource temporarily unavailable");
  // With 8 started, 2 * 8 - 1 = 15 released lines are due, since one permit existed from the
  // start; with none started, the transcript must be empty.
  EXPECT_EQ(CheckAbandonedTranscript(output, failing).fault, "") << output;
}

INSTANTIATE_TEST_SUITE_P(Philosophers, StartFailureTest,
                         testing::Values(0, 1, 8));

}  // namespace
}  // namespace dining
