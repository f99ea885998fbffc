// Correct programs of the dining philosophers' line protocol in other
// languages, written apart from this project's own, for the tests and the
// benchmark of dining-check: each prints the complaints, reads a count as
// %d reads it, and flushes its output after every line.

#ifndef DINING_TEST_SUPPORT_PROTOCOL_PROGRAMS_H_
#define DINING_TEST_SUPPORT_PROTOCOL_PROGRAMS_H_

namespace dining {

// Run by python3: one thread a philosopher, a threading.Semaphore.
extern const char kPythonPhilosophers[];

// Run by bash: one background job a philosopher, a FIFO of tokens as the
// semaphore, one-byte files as the records.
extern const char kShellPhilosophers[];

// C, built with cc -pthread: stdio, one POSIX thread a philosopher.
extern const char kCPhilosophers[];

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_PROTOCOL_PROGRAMS_H_
