// A small implementation of the dining philosophers' line protocol, written
// apart from the program's own, for the tests of dining-check: correct as
// it stands, or with one fault planted, chosen by name.
//
//   broken_philosophers FAULT TOKEN [ARG...]
//
// FAULT is "none" or one of the names below; TOKEN is any word, there only
// so that a test can find every process of its own in /proc; ARG... are
// what the protocol's program takes.

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

std::string_view fault;

bool Is(std::string_view name) { return fault == name; }

struct Record {
  std::atomic<int> meals{0};
  int id = 0;
  std::atomic<int> state{0};
  pthread_t thread{};
};

sem_t permits;

void* Cycle(void* argument) {
  auto* record = static_cast<Record*>(argument);
  bool first = true;
  for (;;) {
    std::printf("Philosopher %d is thinking...\n", record->id);
    record->state = 0;
    if (record->meals == 2) {
      std::printf("Philosopher %d ate twice...\n", record->id);
      return nullptr;
    }
    record->state = 1;
    std::printf("Philosopher %d is hungry...\n", record->id);
    std::fputs("A thread was put into waiting...\n", stdout);
    while (sem_wait(&permits) != 0 && errno == EINTR) {
    }
    std::printf("Philosopher %d is eating...\n", record->id);
    record->state = 2;
    ++record->meals;
    if (!(Is("missing-line") && record->id == 0 && first)) {
      std::printf("Philosopher %d is putting forks down...\n", record->id);
    }
    first = false;
  }
}

void SleepFor(unsigned int seconds) {
  timespec left{time_t(seconds), 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Leaves a grandchild in a session of its own, holding standard output.
void Detach() {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      SleepFor(300);
    }
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

unsigned int TickSeconds() {
  if (Is("no-sleep")) {
    return 0;
  }
  return Is("slow-ticks") ? 2 : 1;
}

void Run(int count) {
  if (Is("detached-grandchild")) {
    Detach();
  }
  if (Is("ignores-sigterm")) {
    signal(SIGTERM, SIG_IGN);
  }
  sem_init(&permits, 0, Is("two-permits") ? 2 : 1);
  std::vector<Record> table(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    table[std::size_t(i)].id = i;
    pthread_create(&table[std::size_t(i)].thread, nullptr, Cycle,
                   &table[std::size_t(i)]);
  }
  for (int tick = 1;; ++tick) {
    bool full = true;
    for (const Record& record : table) {
      full = full && record.meals > 1;
    }
    if (full) {
      break;
    }
    for (const Record& record : table) {
      std::printf("Philosopher %d state: %d\n", record.id, record.state.load());
    }
    sem_post(&permits);
    std::fputs("A thread was released...\n", stdout);
    if (Is("segfault")) {
      std::fflush(stdout);
      raise(SIGSEGV);
    }
    SleepFor(TickSeconds());
  }
  for (const Record& record : table) {
    std::printf("Philosopher %d eating count: %d\n", record.id,
                record.meals.load() + (Is("wrong-report") ? 1 : 0));
  }
  for (Record& record : table) {
    pthread_join(record.thread, nullptr);
  }
  std::fflush(stdout);
  if (Is("floods")) {
    for (;;) {
      std::fputs("Philosopher 0 is thinking...\n", stdout);
    }
  }
  if (Is("never-ends") || Is("ignores-sigterm")) {
    for (;;) {
      pause();
    }
  }
}

int Complain(const char* complaint) {
  std::fputs(complaint, Is("complaint-on-stderr") ? stderr : stdout);
  return Is("complaint-exit-1") ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fputs("usage: broken_philosophers FAULT TOKEN [ARG...]\n", stderr);
    return 2;
  }
  fault = argv[1];
  const int given = argc - 3;
  if (given < 1) {
    return Complain("Too few arguments, exiting...\n");
  }
  if (given > 1) {
    return Complain(Is("wrong-complaint") ? "Too many arguments.\n"
                                          : "Too many arguments, exiting...\n");
  }
  char* end = nullptr;
  errno = 0;
  const long count = std::strtol(argv[3], &end, 10);
  if (end == argv[3] || errno != 0 || count < 0 || count > INT_MAX) {
    std::fprintf(stderr, "broken_philosophers: bad count '%s'\n", argv[3]);
    return 1;
  }
  if (count == 0) {
    if (Is("output-at-zero")) {
      std::fputs("No philosophers.\n", stdout);
    }
    return 0;
  }
  Run(int(count));
  return 0;
}
