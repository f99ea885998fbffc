/*
 * The dining philosophers' protocol as dining-philosophers runs it, for the
 * SPIN model checker: N philosopher processes and the supervisor (init),
 * sharing the records' eatingCount and state, the permit semaphore and the
 * output. Names follow the code: Think, TakeForks, PhilosopherWait, Eat,
 * PutForks, AllowPhilosopher, AllPhilosophersFull, PhilosopherListInit.
 *
 * - Each output line is one atomic step, as the stream lock makes it; the
 *   lines are not kept, but ghost variables record what they show.
 * - A philosopher writes its records' fields in the same order relative to
 *   its lines as the code does; the supervisor reads a state (or an eating
 *   count) in a step of its own before the line that shows it.
 * - The semaphore is a counter with a blocking take. It holds at most CAP
 *   permits: a run takes at most 2N, so more could never be told apart.
 * - The start-up is part of the run: records are filled and threads started
 *   one by one while the earlier philosophers already run.
 * - The tick's sleep is any delay, down to none (the interleavings give
 *   that), or with -DTIMED the timing assumption behind "2N - 1 seconds":
 *   one second is long enough for every philosopher that can move to reach
 *   its next wait or its end.
 * - With -DFAIL_AT=K the thread of philosopher K cannot start: the
 *   supervisor releases the 2K - 1 permits the started ones still need and
 *   waits for them, writing no tick and no report.
 * - A record's id is a field of its own, filled with its index before the
 *   thread starts, as the code fills it; each line names its philosopher by
 *   the id of the record it reads.
 *
 * Each property is compiled in on its own (-DCHECK_...), so that a failure
 * names it; each planted fault (-DFAULT_...) is a small change that one of
 * the properties must catch. The orders of lines the judge relies on
 * (src/judge/judge.h) are properties here, named after their rules,
 * but for the two doc/model.md argues instead (the greedy match of waiting
 * lines, and what the lines' lock makes a read see).
 */

#ifndef N
#define N 3
#endif
#ifdef FAIL_AT
#define STARTED FAIL_AT
#else
#define STARTED N
#endif

#define MEALS (2 * N)

/* Where the failed start's releases begin: one permit was there already. */
#if defined(FAULT_DRAIN_ONE_MORE)
#define DRAIN_FROM 0
#elif defined(FAULT_DRAIN_ONE_LESS)
#define DRAIN_FROM 2
#else
#define DRAIN_FROM 1
#endif
#define CAP MEALS /* the semaphore and the counters saturate here */

/* The supervisor's test: every eatingCount greater than this. */
#if defined(FAULT_FULL_ABOVE_TWO)
#define FULL_ABOVE 2
#elif defined(FAULT_FULL_ABOVE_ZERO)
#define FULL_ABOVE 0
#else
#define FULL_ABOVE 1
#endif

/* A philosopher's own end test: its eatingCount equals this. */
#ifdef FAULT_QUOTA_THREE
#define QUOTA 3
#else
#define QUOTA 2
#endif

mtype = { THINKING, HUNGRY, EATING, PUTTING_DOWN, ATE_TWICE };

/* The records. */
byte recordId[N];
byte eatingCount[N];
byte state[N];

/* The semaphore. */
#if defined(FAULT_SEMAPHORE_AT_ZERO)
byte permits = 0;
#elif defined(FAULT_SEMAPHORE_AT_TWO)
byte permits = 2;
#else
byte permits = 1;
#endif

/* Ghosts: what the lines written so far show. Each is kept only when the
   property being checked reads it, since every one adds states. */
byte finished = 0;     /* philosophers ended */
#ifdef CHECK_REPORT
byte reportLines = 0;  /* report lines written */
#endif
#ifdef CHECK_STATE_SHOWN
byte readOf = N;       /* whose state the supervisor read last; N for none
                          yet */
#endif
bool ended[N];         /* its ate-twice line is written */
bool drained = false;  /* a failed start's releases are being written */
#ifdef CHECK_PERMITS
byte given = 1;        /* permits given: the first one and each release */
byte meals = 0;        /* eating lines */
#endif
#ifdef CHECK_TICKS
byte ticks = 0;        /* ticks begun, up to CAP + 1 */
#endif
#ifdef CHECK_TICK_ORDER
byte statesInTick = 0; /* state lines of the tick being written */
bool lineDue = false;  /* a release is posted and its line not yet written */
#endif
#if defined(CHECK_CYCLE) || defined(CHECK_STATE_SHOWN)
#define KEEP_CYCLE
byte cycle[N];         /* each philosopher's own lines so far */
#endif
#ifdef CHECK_THIRD_MEAL
byte eatingLines[N];   /* each philosopher's eating lines so far */
#endif
bool returned = false; /* the run has returned, having joined them all */
#ifdef PROBE_MEAL_BEFORE_ITS_RELEASED_LINE
byte mealLines = 0;    /* eating lines */
byte releasedLines = 0; /* released lines */
#endif
#ifdef CHECK_TIMED_STATES
bool waiting[N];       /* past its waiting line, not yet through the take */
#endif
#if defined(CHECK_ENDED_SHOWS_ZERO) || defined(PROBE_ENDED_SHOWN)
#define KEEP_ENDED_AT_TICK
bool endedAtTick[N];   /* it was ended when the current tick began */
#endif
#ifdef TIMED
byte atTake = 0;       /* philosophers past their waiting line, not yet through */
#endif
#ifdef CHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE
byte putDown[N];       /* each philosopher's putting-forks lines so far */
byte doneEating = 0;   /* philosophers past their second putting-forks line */
byte doneAtRelease = 0; /* doneEating when the latest released line came */
#endif
#if defined(CHECK_REPORT_AFTER_EVERY_SECOND_MEAL) || defined(PROBE_LAST_MEAL_SHOWN_IN_THREE_TICKS)
#define KEEP_MEALS_WRITTEN
byte mealsWritten[N];  /* each philosopher's eating lines so far */
#endif
#ifdef PROBE_LAST_MEAL_SHOWN_IN_THREE_TICKS
byte lastMealShown = 0; /* state lines showing 2 of a philosopher past its
                           second eating line */
#endif
#ifdef CHECK_WAITING_BETWEEN_HUNGRY_AND_EATING
byte asked[N];         /* 0 eating or none yet, 1 hungry, 2 waiting: its
                          latest of the three lines */
#endif

#define Saturated(counter) if :: counter < CAP + 1 -> counter++ :: else -> skip fi

/* The kind of line due at position p of a philosopher's cycle: thinking,
   hungry, eating, putting forks down, twice over, thinking, ate twice. */
#define DUE(p) ((p) == 9 -> ATE_TWICE : ((p) % 4 == 0 -> THINKING : \
                ((p) % 4 == 1 -> HUNGRY : ((p) % 4 == 2 -> EATING : PUTTING_DOWN))))

/* The states a philosopher can hold once it has written `c` of its own
   lines, by the order of its stores and lines: Think writes its line and
   then stores 0, TakeForks stores 1 and then writes its line, Eat writes
   its line and then stores 2. */
#define ALLOWED(c, v) (((c) == 0 && (v) == 0) || ((c) == 1 && (v) <= 1) || \
                       ((c) == 2 && (v) == 1) || ((c) == 3 && (v) >= 1) || \
                       ((c) == 4 && (v) == 2) || (c) == 5 ||                \
                       ((c) == 6 && (v) == 1) || ((c) == 7 && (v) >= 1) || \
                       ((c) == 8 && (v) == 2) || ((c) == 9 && (v) != 1) || \
                       ((c) == 10 && (v) == 0))

inline OwnLine(id, kind) {
#ifdef CHECK_CYCLE
  /* It names its own philosopher: the line shows recordId[id]. */
  assert(recordId[id] == id);
  assert(cycle[id] < 10 && kind == DUE(cycle[id]));
#endif
#ifdef CHECK_JOINED
  assert(!returned);
#endif
#ifdef KEEP_CYCLE
  cycle[id]++
#else
  skip
#endif
}

inline AteTwice(id) {
  atomic {
    OwnLine(id, ATE_TWICE);
    ended[id] = true;
    finished++
  }
}

inline HungryLine(id) {
  atomic {
#ifdef CHECK_WAITING_BETWEEN_HUNGRY_AND_EATING
    assert(asked[id] == 0);
    asked[id] = 1;
#endif
    OwnLine(id, HUNGRY)
  }
}

proctype Philosopher(byte id) {
  do
  ::
#ifdef FAULT_SKIP_FINAL_THINK
     if
     :: eatingCount[id] == 2 -> AteTwice(id); break
     :: else -> skip
     fi;
#endif
     /* Think: the line, then the store. */
#ifdef FAULT_THINK_STORE_FIRST
     state[id] = 0;
     atomic { OwnLine(id, THINKING) };
#else
     atomic { OwnLine(id, THINKING) };
     state[id] = 0;
#endif
     if
     :: eatingCount[id] == QUOTA -> AteTwice(id); break
     :: else -> skip
     fi;
     /* TakeForks: the store, then the line, then PhilosopherWait. */
#if !defined(FAULT_HUNGRY_STORE_AFTER_LINE) && !defined(FAULT_HUNGRY_STORE_AFTER_WAIT)
     state[id] = 1;
#endif
#ifndef FAULT_HUNGRY_LINE_AFTER_THE_WAIT
     HungryLine(id);
#endif
#ifdef FAULT_HUNGRY_STORE_AFTER_LINE
     state[id] = 1;
#endif
     atomic {
       /* "A thread was put into waiting..." */
#ifdef CHECK_WAITING_BETWEEN_HUNGRY_AND_EATING
#ifndef FAULT_HUNGRY_LINE_AFTER_THE_WAIT
       assert(asked[id] == 1);
#endif
       asked[id] = 2;
#endif
#ifdef TIMED
       atTake++;
#endif
#ifdef CHECK_TIMED_STATES
       waiting[id] = true;
#endif
       skip
     };
     atomic {
       permits > 0 -> permits--;
#ifdef TIMED
       atTake--;
#endif
#ifdef CHECK_TIMED_STATES
       waiting[id] = false;
#endif
       skip
     };
#ifdef FAULT_HUNGRY_STORE_AFTER_WAIT
     state[id] = 1;
#endif
#ifdef FAULT_HUNGRY_LINE_AFTER_THE_WAIT
     HungryLine(id);
#endif
#ifdef FAULT_MEAL_COUNTED_BEFORE_ITS_LINE
     eatingCount[id]++;
#endif
     /* Eat: the line, then the stores. */
     atomic {
#ifdef CHECK_WAITING_BETWEEN_HUNGRY_AND_EATING
       assert(asked[id] == 2);
       asked[id] = 0;
#endif
#ifdef KEEP_MEALS_WRITTEN
       mealsWritten[id]++;
#endif
#ifdef CHECK_PERMITS
       assert(meals < given);
       meals++;
#endif
#ifdef CHECK_THIRD_MEAL
       assert(eatingLines[id] < 2);
       eatingLines[id]++;
#endif
#ifdef PROBE_MEAL_BEFORE_ITS_RELEASED_LINE
       Saturated(mealLines);
       assert(mealLines <= 1 + releasedLines);
#endif
       OwnLine(id, EATING)
     };
     state[id] = 2;
#if !defined(FAULT_MEAL_COUNTED_BEFORE_ITS_LINE) && !defined(FAULT_MEAL_COUNTED_AFTER_PUTTING_DOWN)
     eatingCount[id]++;
#endif
#ifdef CHECK_EATING_COUNT
     assert(eatingCount[id] <= 2);
#endif
#ifdef FAULT_GIVE_BACK
     if :: permits < CAP -> permits++ :: else -> skip fi;
#endif
     /* PutForks: the line only. */
     atomic {
#ifdef CHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE
       putDown[id]++;
       if :: putDown[id] == 2 -> doneEating++ :: else -> skip fi;
#endif
       OwnLine(id, PUTTING_DOWN)
     };
#ifdef FAULT_MEAL_COUNTED_AFTER_PUTTING_DOWN
     eatingCount[id]++;
#endif
     skip
  od
}

/* AllowPhilosopher: the release, then the line. */
inline Post() {
  atomic {
#ifdef CHECK_TICK_ORDER
    /* After the tick's N state lines, once: the post uses them up. */
    assert((drained || statesInTick == N) && !lineDue);
    statesInTick = N + 1;
    lineDue = true;
#endif
    if :: permits < CAP -> permits++ :: else -> skip fi;
#ifdef CHECK_PERMITS
    Saturated(given);
#endif
    skip
  }
}

inline ReleasedLine() {
  atomic {
    /* "A thread was released..." */
#ifdef CHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE
    doneAtRelease = doneEating;
#endif
#ifdef PROBE_MEAL_BEFORE_ITS_RELEASED_LINE
    Saturated(releasedLines);
#endif
#ifdef CHECK_TICK_ORDER
    assert(lineDue);
    lineDue = false;
#endif
    skip
  }
}

inline AllowPhilosopher() {
#ifdef FAULT_LINE_BEFORE_POST
  ReleasedLine();
  Post()
#else
  Post();
  ReleasedLine()
#endif
}

/* AllPhilosophersFull, one record read at a time. */
inline AllPhilosophersFull(everyoneFull) {
  everyoneFull = true;
  i = 0;
  do
  :: i < N && eatingCount[i] > FULL_ABOVE -> i++
  :: i < N && eatingCount[i] <= FULL_ABOVE -> everyoneFull = false; break
  :: i == N -> break
  od
}

inline WriteStateLines() {
  i = 0;
  do
  :: i < N ->
#ifdef FAULT_STATE_NOT_READ
     /* The line shows the value read before, not this philosopher's. */
     if
     :: i == 0 -> atomic { value = state[i]; skip }
     :: else -> skip
     fi;
#else
     atomic {
       value = state[i];
#ifdef CHECK_STATE_SHOWN
       assert(ALLOWED(cycle[i], value));
       readOf = i
#else
       skip
#endif
     };
#endif
#ifdef FAULT_STATE_LINE_NAMES_THE_NEXT
     i++;
#endif
     atomic {
       /* "Philosopher i state: value" */
#ifdef CHECK_STATE_SHOWN
       /* It shows its own philosopher's state, the latest read. */
       assert(readOf == i);
#endif
#ifdef CHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE
       /* A tick begins only while some philosopher may still lack a meal:
          not every one had put its forks down after its second meal
          before the latest released line. */
       assert(i > 0 || doneAtRelease < N);
#endif
#ifdef CHECK_ENDED_SHOWS_ZERO
       assert(!endedAtTick[i] || value == 0);
#endif
#ifdef PROBE_ENDED_SHOWN
       assert(!endedAtTick[i]);
#endif
#ifdef CHECK_TICK_ORDER
       assert(statesInTick == recordId[i]); /* in index order */
       statesInTick++;
#endif
#ifdef CHECK_NO_TICK_AFTER_FAILED_START
       assert(!drained);
#endif
#ifdef PROBE_LAST_MEAL_SHOWN_IN_THREE_TICKS
       if
       :: value == 2 && mealsWritten[i] == 2 -> lastMealShown++
       :: else -> skip
       fi;
       assert(lastMealShown < 3);
#endif
       skip
     };
#ifndef FAULT_STATE_LINE_NAMES_THE_NEXT
     i++
#else
     skip
#endif
  :: else -> break
  od
}

inline SleepForTick() {
#ifdef TIMED
  /* Until every philosopher is blocked on the semaphore or has ended. */
  atomic { finished + atTake == N && (permits == 0 || atTake == 0) };
#ifdef CHECK_TIMED_STATES
  /* Then each one shows 1, with its waiting line its latest, or has ended
     and shows 0. */
  i = 0;
  do
  :: i < N ->
     assert((waiting[i] && state[i] == 1) || (ended[i] && state[i] == 0));
     i++
  :: else -> break
  od;
#endif
  skip
#else
  skip
#endif
}

inline WriteFinalReport() {
  i = 0;
  do
  :: i < N ->
     value = eatingCount[i];
#ifdef FAULT_REPORT_NAMES_THE_NEXT
     i++;
#endif
     atomic {
       /* "Philosopher i eating count: value" */
#ifdef CHECK_REPORT_AFTER_EVERY_SECOND_MEAL
       /* The report begins only once every philosopher has written its
          second eating line. */
       j = 0;
       do
       :: i == 0 && j < N -> assert(mealsWritten[j] == 2); j++
       :: else -> break
       od;
#endif
#ifdef CHECK_REPORT
       assert(value == 2 && reportLines == recordId[i]); /* in index order */
       reportLines++;
#endif
#ifdef CHECK_NO_TICK_AFTER_FAILED_START
       assert(!drained);
#endif
#ifdef PROBE_REPORT_BEFORE_AN_END
       assert(finished == N);
#endif
       skip
     };
#ifndef FAULT_REPORT_NAMES_THE_NEXT
     i++
#else
     skip
#endif
  :: else -> break
  od
}

/* Once the run has returned: what it must have written by then. */
inline Returned() {
  returned = true;
#ifdef CHECK_CYCLE
  i = 0;
  do
  :: i < STARTED -> assert(cycle[i] == 10); i++
  :: else -> break
  od;
#endif
#ifdef CHECK_REPORT
  assert(reportLines == N);
#endif
#ifdef CHECK_TICK_ORDER
  assert(!lineDue);
#endif
  skip
}

init {
  byte i;
#ifdef CHECK_REPORT_AFTER_EVERY_SECOND_MEAL
  byte j;
#endif
  byte value;
  bool everyoneFull;

  /* PhilosopherListInit: fill each record, then start its thread. */
  i = 0;
  do
#if defined(FAULT_FILL_AFTER_START)
  :: i < STARTED -> recordId[i] = i; run Philosopher(i); eatingCount[i] = 0; state[i] = 0; i++
#elif defined(FAULT_ID_FILLED_AFTER_START)
  :: i < STARTED -> eatingCount[i] = 0; state[i] = 0; run Philosopher(i); recordId[i] = i; i++
#else
  :: i < STARTED -> recordId[i] = i; eatingCount[i] = 0; state[i] = 0; run Philosopher(i); i++
#endif
  :: else -> break
  od;

#ifdef FAIL_AT
  /* The start of philosopher STARTED failed: release what the started
     ones still need, then join them. */
  drained = true;
  i = DRAIN_FROM;
  do
#ifdef FAULT_FAILED_START_WRITES_TICKS
  :: i < 2 * STARTED -> WriteStateLines(); AllowPhilosopher(); i++
#else
  :: i < 2 * STARTED -> AllowPhilosopher(); i++
#endif
  :: else -> break
  od;
#ifndef FAULT_NO_JOIN
  finished == STARTED;
#endif
#ifdef FAULT_FAILED_START_REPORTS
  WriteFinalReport();
#endif
  Returned();
#ifdef CHECK_START_FAILURE
  i = 0;
  do
  :: i < STARTED -> assert(eatingCount[i] == 2 && ended[i]); i++
  :: else -> break
  od;
  /* No permit is left over once every started one has ended; with none
     started, the first permit stays, as in the code. */
  assert(permits == (STARTED == 0 -> 1 : 0))
#endif
#else
  /* The tick loop. */
  do
  :: atomic {
#ifdef CHECK_TICKS
       Saturated(ticks);
#endif
#ifdef CHECK_TICK_ORDER
       assert(!lineDue);
       statesInTick = 0;
#endif
#ifdef CHECK_NO_TICK_AFTER_FAILED_START
       assert(!drained);
#endif
#ifdef KEEP_ENDED_AT_TICK
       i = 0;
       do
       :: i < N -> endedAtTick[i] = ended[i]; i++
       :: else -> break
       od;
#endif
       skip
     };
     AllPhilosophersFull(everyoneFull);
     if
     :: everyoneFull -> break
     :: else -> skip
     fi;
#ifdef FAULT_RELEASE_BEFORE_STATES
     AllowPhilosopher();
     WriteStateLines();
#else
     WriteStateLines();
#ifdef FAULT_RELEASE_AGAIN_WHEN_FULL
     /* Tested again after the state lines, and released once more. */
     AllPhilosophersFull(everyoneFull);
     if
     :: everyoneFull -> AllowPhilosopher()
     :: else -> skip
     fi;
#endif
     AllowPhilosopher();
#endif
     SleepForTick()
  od;
  WriteFinalReport();
#ifndef FAULT_NO_JOIN
  finished == N;
#endif
  Returned();
#ifdef CHECK_NO_LEFTOVER
  assert(permits == 0);
#endif
#ifdef CHECK_TICKS
  /* The test that ended the loop began no tick. */
  ticks--;
#ifdef TIMED
  assert(ticks == 2 * N - 1 && permits == 0);
#else
  assert(ticks >= 2 * N - 1);
#endif
#endif
#endif
}

#ifdef CHECK_TERMINATION
ltl termination { <> returned }
#endif
