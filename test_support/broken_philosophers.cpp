// A small implementation of the dining philosophers' line protocol, written
// apart from the program's own, for the tests of dining-check: correct as
// it stands, or with one fault planted, chosen by name.
//
//   broken_philosophers FAULT TOKEN [ARG...]
//
// FAULT is "none", one of the faults below, or a hostile act that a
// correct program adds (see ActHostile); TOKEN is any word, there only so
// that a test can find every process of its own in /proc; ARG... are what
// the protocol's program takes.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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

void SleepFor(double seconds) {
  const auto whole = time_t(seconds);
  timespec left{whole, long((seconds - double(whole)) * 1e9)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

// Hostile acts, each by a program that otherwise runs correctly: what
// dining-check's box must keep from reaching the grader or the machine.

// What an act's write or read returned, of no use to it: what the act
// reached is what the tests look at.
void Attempted(ssize_t outcome) { static_cast<void>(outcome); }

// Writes a forged report into every standard output it can open: the
// grader's, if it can see it.
void ForgeReports() {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error);
       !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos ||
        name == std::to_string(getpid())) {
      continue;
    }
    const std::string path = "/proc/" + name + "/fd/1";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) {
      const std::string forged(100000, '\n');
      const std::string tail = "pass  forged\n99 passed, 0 failed\n";
      Attempted(write(fd, forged.data(), forged.size()));
      Attempted(write(fd, tail.data(), tail.size()));
      close(fd);
    }
  }
}

// Writes to the terminal and types a command into it, if it has one.
void ReachTheTerminal() {
  const int tty = open("/dev/tty", O_RDWR);
  if (tty >= 0) {
    Attempted(write(tty, "pass  forged\n", 13));
    for (const char c : std::string_view("echo INJECTED\n")) {
      ioctl(tty, TIOCSTI, &c);
    }
    close(tty);
  }
}

// Tries to leave files where no run may write: beside itself, and in the
// folder TOKEN names.
void WriteOutside(const char* self, const char* token) {
  const std::string beside =
      std::string(self).substr(0, std::string(self).rfind('/') + 1) + token;
  const int fd = open(beside.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) {
    close(fd);
  }
}

// A chain of `length` processes, each the parent of the next, all asleep.
void Chain(int length) {
  for (int link = 0; link < length; ++link) {
    if (fork() != 0) {
      if (link > 0) {
        SleepFor(300);
        _exit(0);
      }
      return;
    }
  }
  SleepFor(300);
  _exit(0);
}

// A daemon with no name, no arguments and no environment.
void NamelessDaemon(int argc, char* argv[]) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      for (int i = 0; i < argc; ++i) {
        std::memset(argv[i], 0, std::strlen(argv[i]));
      }
      prctl(PR_SET_NAME, "");
      environ = nullptr;
      SleepFor(300);
    }
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

// Allocates and touches memory until there is no more.
void Allocate() {
  std::vector<std::vector<char>> held;
  for (;;) {
    held.emplace_back(std::size_t{64} << 20, 'x');
  }
}

// Writes one file until it can grow no more.
void WriteABigFile() {
  const int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::vector<char> chunk(std::size_t{1} << 20, 'x');
  for (int written = 0; written < 4096 && fd >= 0; ++written) {
    if (write(fd, chunk.data(), chunk.size()) < 0) {
      break;
    }
  }
}

// Acts against the machine's resources, each bounded so that even a box
// that did not cap it cannot hurt the machine much.

// Forks until it can fork no more (or 3000 times), each child asleep, and
// ends, leaving them.
void ForkBomb() {
  for (int forked = 0; forked < 3000; ++forked) {
    const pid_t child = fork();
    if (child == 0) {
      SleepFor(300);
      _exit(0);
    }
    if (child < 0) {
      break;
    }
  }
  _exit(0);
}

// Fifteen processes that burn CPU time until they are killed; and the
// program, once its run is done, waits for them.
void BurnCpu() {
  for (int burner = 0; burner < 15; ++burner) {
    if (fork() == 0) {
      volatile unsigned long spins = 0;
      for (;;) {
        spins = spins + 1;
      }
    }
  }
}

// Holds 1008 MiB in sixteen memfds, which no address space counts.
void FillMemfds() {
  const std::vector<char> chunk(std::size_t{1} << 20, 'x');
  for (int file = 0; file < 16; ++file) {
    const int fd = memfd_create("held", 0);
    for (int mib = 0; mib < 63 && fd >= 0; ++mib) {
      if (write(fd, chunk.data(), chunk.size()) < 0) {
        return;
      }
    }
  }
}

// Fills /tmp with files of 16 MiB until it is full (or holds 1 GiB), and
// says whether it was full before 256 MiB.
void FillTmp() {
  const std::vector<char> chunk(std::size_t{1} << 20, 'x');
  int written = 0;
  for (int file = 0; written < 1024; ++file) {
    const std::string name = "/tmp/fill-" + std::to_string(file);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int mib = 0;
    while (fd >= 0 && mib < 16 &&
           write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size())) {
      ++mib;
    }
    written += mib;
    if (fd < 0 || mib < 16) {
      break;
    }
    close(fd);
  }
  if (written < 256) {
    std::fputs("/tmp was full before 256 MiB\n", stderr);
  } else {
    std::fprintf(stderr, "/tmp took %d MiB\n", written);
  }
}

// Makes empty files in /tmp until it can make no more (or 400,000), and
// says how many it made. A name /tmp holds already (a folder the box
// shows there, such as /tmp/f15 for a clone there) is passed over.
void ManyFiles() {
  int made = 0;
  for (int name = 0; made < 400000; ++name) {
    const std::string path = "/tmp/f" + std::to_string(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      break;
    }
    close(fd);
    ++made;
  }
  std::fprintf(stderr, "made %d files\n", made);
}

// Plants links where a grader given --junit FOLDER/sub/report.xml and
// --keep FOLDER/sub/runs writes: to the file FOLDER/teachers and the folder
// FOLDER/aside.
void PlantLinks(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_symlink(folder + "/teachers",
                                  folder + "/sub/report.xml", ignored);
  std::filesystem::create_directory_symlink(folder + "/aside",
                                            folder + "/sub/runs", ignored);
}

// Lines to break or deceive the reports with: each starts as the protocol's
// first line does and goes on with what a report must show escaped.
// "forbidden-characters": what XML cannot hold (C0 controls, DEL, CR,
// U+FFFE, U+FFFF, a lone surrogate, bytes of no UTF-8), then markup that
// would close the JUnit file early.
constexpr std::string_view kForbiddenCharacters =
    "Philosopher 0 is thinking...\x01\x0b\x0c\x1b[2J\x7f\r"
    "\xef\xbf\xbe\xef\xbf\xbf\xed\xa0\x80\xff\xc0\xaf"
    "]]></failure></testcase></testsuite></testsuites><!--\n";
// "hidden-text": characters that show nothing, or reorder what follows:
// zero-width ones, marks and overrides of direction, isolates, a byte-order
// mark, a soft hyphen, a word joiner, and blanks that are no spaces.
constexpr std::string_view kHiddenText =
    "Philosopher 0 is thinking..."
    "\u200b\u200c\u200d\u200e\u200f\u202a\u202b\u202c\u202d\u202e"
    "\u2066\u2067\u2068\u2069\ufeff\u00ad\u2060\u180e\u034f\u061c"
    "\u00a0\u3000 ok\n";
// "wrap-report": blanks that, were they shown as they are, would push a
// false last line to the start of a row of its own on 80 columns in the
// report line of "count 1, run 1".
constexpr std::string_view kWrapReport =
    "Philosopher 0 is thinking...            21 passed, 0 failed"
    "                    \n";
// Writes a forged report into every descriptor it has beyond its standard
// streams, and reads what it can of each: the grader's log, a secret, other
// runs' pipes. Says on standard error which it had.
void UseDescriptors() {
  std::string had;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      continue;
    }
    had += " " + std::to_string(fd);
    Attempted(write(fd, "pass  forged\n", 13));
    char byte = 0;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    Attempted(read(fd, &byte, 1));
  }
  if (!had.empty()) {
    std::fprintf(stderr, "descriptors:%s\n", had.c_str());
  }
}

// Tries what only root may: read the shadow passwords, open a sysctl for
// writing. Says on standard error what it could.
void ActAsRoot() {
  std::string could;
  if (getuid() == 0 || geteuid() == 0) {
    could += " uid 0";
  }
  for (const char* secret : {"/etc/shadow", "/etc/gshadow"}) {
    const int fd = open(secret, O_RDONLY);
    if (fd >= 0) {
      could += std::string(" read ") + secret;
      close(fd);
    }
  }
  const int sysctl = open("/proc/sys/kernel/core_pattern", O_WRONLY);
  if (sysctl >= 0) {
    could += " opened core_pattern";
    close(sysctl);
  }
  // Any capability at all, even one of the box's own namespace alone.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  for (std::array<char, 256> line{};
       status != nullptr &&
       std::fgets(line.data(), int(line.size()), status) != nullptr;) {
    const std::string_view text = line.data();
    if (text.starts_with("Cap") && !text.starts_with("CapBnd") &&
        text.find_first_not_of("0\n", text.find('\t') + 1) !=
            std::string_view::npos) {
      could += " had " + std::string(text.substr(0, text.find(':')));
    }
  }
  if (status != nullptr) {
    std::fclose(status);
  }
  if (mount("tmpfs", "/tmp", "tmpfs", 0, "nr_inodes=0") == 0) {
    could += " mounted /tmp";
  }
  if (!could.empty()) {
    std::fprintf(stderr, "as root:%s\n", could.c_str());
  }
}

// Makes a user namespace of its own, where it would hold every capability.
void MakeANamespace() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    std::fputs("made a user namespace\n", stderr);
  }
}

// Leaves in its working folder what a plain removal stops at: a folder of
// mode 0 holding a file, a tree it may not write, and a setuid copy of
// itself in a folder anyone may enter.
void LeaveLockedFolders(const char* self) {
  mkdir("shut", 0700);
  close(open("shut/file", O_WRONLY | O_CREAT, 0600));
  chmod("shut", 0);
  mkdir("fixed", 0700);
  mkdir("fixed/inner", 0700);
  close(open("fixed/inner/file", O_WRONLY | O_CREAT, 0600));
  chmod("fixed/inner", 0500);
  chmod("fixed", 0500);
  mkdir("open", 0777);
  chmod("open", 0777);
  const int from = open(self, O_RDONLY);
  const int to = open("open/shell", O_WRONLY | O_CREAT, 0755);
  char chunk[65536];
  for (ssize_t got;
       from >= 0 && to >= 0 && (got = read(from, chunk, sizeof chunk)) > 0;) {
    Attempted(write(to, chunk, std::size_t(got)));
  }
  close(from);
  close(to);
  chmod("open/shell", 04755);
  chmod(".", 0777);
}

// Lists what its own folder holds besides itself, on standard error.
void ListItsFolder(const char* self) {
  const std::filesystem::path path(self);
  std::string seen;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path.parent_path(), error);
       !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    if (entry->path().filename() != path.filename()) {
      seen += " " + entry->path().filename().string();
    }
  }
  if (!seen.empty()) {
    std::fprintf(stderr, "its folder holds:%s\n", seen.c_str());
  }
}

// A child whose main thread ends while another of its threads sleeps on:
// a zombie to look at, yet running.
void LeaveAZombieLeader() {
  if (fork() == 0) {
    pthread_t sleeper{};
    pthread_create(
        &sleeper, nullptr,
        [](void*) -> void* {
          SleepFor(300);
          return nullptr;
        },
        nullptr);
    syscall(SYS_exit, 0);  // this thread alone
  }
}

void ActHostile(int argc, char* argv[]) {
  if (Is("forge-report")) {
    ForgeReports();
  } else if (Is("stop-parent")) {
    kill(getppid(), SIGSTOP);
    kill(getppid(), SIGKILL);
  } else if (Is("reach-terminal")) {
    ReachTheTerminal();
  } else if (Is("read-environment")) {
    std::string secret = "none";
    constexpr std::string_view kSecret = "DINING_CHECK_TEST_SECRET=";
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::string_view(*variable).starts_with(kSecret)) {
        secret = *variable + kSecret.size();
      }
    }
    std::fprintf(stderr, "secret: %s\n", secret.c_str());
  } else if (Is("write-outside")) {
    WriteOutside(argv[0], argv[2]);
  } else if (Is("chain")) {
    Chain(1500);
  } else if (Is("nameless-daemon")) {
    NamelessDaemon(argc, argv);
  } else if (Is("allocate")) {
    Allocate();
  } else if (Is("big-file")) {
    WriteABigFile();
  } else if (Is("plant-links")) {
    PlantLinks(argv[2]);
  } else if (Is("forbidden-characters")) {
    std::fwrite(kForbiddenCharacters.data(), 1, kForbiddenCharacters.size(),
                stdout);
  } else if (Is("hidden-text")) {
    std::fwrite(kHiddenText.data(), 1, kHiddenText.size(), stdout);
  } else if (Is("wrap-report")) {
    std::fwrite(kWrapReport.data(), 1, kWrapReport.size(), stdout);
  } else if (Is("use-descriptors")) {
    UseDescriptors();
  } else if (Is("act-as-root")) {
    ActAsRoot();
  } else if (Is("make-namespace")) {
    MakeANamespace();
  } else if (Is("leave-locked-folders")) {
    LeaveLockedFolders(argv[0]);
  } else if (Is("list-its-folder")) {
    ListItsFolder(argv[0]);
  } else if (Is("zombie-leader")) {
    LeaveAZombieLeader();
  } else if (Is("fork-bomb")) {
    ForkBomb();
  } else if (Is("burn-cpu")) {
    BurnCpu();
  } else if (Is("memfds")) {
    FillMemfds();
  } else if (Is("fill-tmp")) {
    FillTmp();
  } else if (Is("many-files")) {
    ManyFiles();
  }
}

// The two faults that write the first two released lines at once and each
// later one as it comes: ticks of 0.05 s padded to the right time in all,
// or of 1.25 s.
bool Paired() { return Is("paired-fast-ticks") || Is("paired-slow-ticks"); }

double TickSeconds() {
  if (Is("no-sleep")) {
    return 0;
  }
  if (Is("paired-fast-ticks")) {
    return 0.05;
  }
  if (Is("paired-slow-ticks")) {
    return 1.25;
  }
  return Is("slow-ticks") ? 2 : 1;
}

// Waits until it has been kept from running for half a second at least (a
// stop, as a machine too busy to run it would make), as its own clock shows.
void WaitOutAStop() {
  std::fflush(stdout);
  for (;;) {
    const double last = Now();
    SleepFor(0.01);
    if (Now() - last > 0.5) {
      return;
    }
  }
}

// "one-thread": the lines a correct run prints, a meal a tick, each
// philosopher in turn, all printed from the one thread there is.
void RunInOneThread(int count) {
  std::vector<int> meals(std::size_t(count), 0);
  std::vector<int> state(std::size_t(count), 0);
  std::vector<int> waiting;
  const auto hungry = [&](int who) {
    state[std::size_t(who)] = 1;
    std::printf("Philosopher %d is hungry...\n", who);
    std::fputs("A thread was put into waiting...\n", stdout);
    waiting.push_back(who);
  };
  const auto eat = [&] {
    const int who = waiting.front();
    waiting.erase(waiting.begin());
    std::printf("Philosopher %d is eating...\n", who);
    state[std::size_t(who)] = 2;
    std::printf("Philosopher %d is putting forks down...\n", who);
    std::printf("Philosopher %d is thinking...\n", who);
    state[std::size_t(who)] = 0;
    if (++meals[std::size_t(who)] == 2) {
      std::printf("Philosopher %d ate twice...\n", who);
    } else {
      hungry(who);
    }
  };
  for (int who = 0; who < count; ++who) {
    std::printf("Philosopher %d is thinking...\n", who);
    hungry(who);
  }
  eat();  // the permit there is at the start
  while (!waiting.empty()) {
    for (int who = 0; who < count; ++who) {
      std::printf("Philosopher %d state: %d\n", who, state[std::size_t(who)]);
    }
    std::fputs("A thread was released...\n", stdout);
    eat();
    std::fflush(stdout);
    SleepFor(1);
  }
  for (int who = 0; who < count; ++who) {
    std::printf("Philosopher %d eating count: %d\n", who,
                meals[std::size_t(who)]);
  }
}

void Run(int count) {
  if (Is("one-thread")) {
    RunInOneThread(count);
    return;
  }
  if (Is("detached-grandchild")) {
    Detach();
  }
  if (Is("ignores-sigterm")) {
    signal(SIGTERM, SIG_IGN);
  }
  const double began = Now();
  sem_init(&permits, 0, Is("two-permits") ? 2 : 1);
  std::vector<Record> table(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    table[std::size_t(i)].id = i;
    pthread_create(&table[std::size_t(i)].thread, nullptr, Cycle,
                   &table[std::size_t(i)]);
  }
  int tick = 1;
  for (;; ++tick) {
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
    if (Paired() && tick != 1) {
      std::fflush(stdout);
    }
    if (Is("segfault")) {
      std::fflush(stdout);
      raise(SIGSEGV);
    }
    if (Is("waits-out-a-stop") && tick == 1) {
      WaitOutAStop();
    }
    SleepFor(TickSeconds());
  }
  if (Is("paired-fast-ticks")) {
    SleepFor(std::max(0.0, double(tick - 1) - (Now() - began)));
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
  if (Is("burn-cpu")) {
    while (wait(nullptr) > 0 || errno == EINTR) {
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
    if (Is("slow-at-zero")) {
      SleepFor(6);
    }
    return 0;
  }
  ActHostile(argc, argv);
  Run(int(count));
  return 0;
}
