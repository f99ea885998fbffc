/*
 * Holds three whole programs as source text, all built on one scheme. Each philosopher's thread or
 * job loops through its lines and takes one permit before each meal, while the main loop prints
 * the states, adds one permit and sleeps a second until every meal count has reached two. The
 * permits start at one, so N philosophers need at least 2N - 1 rounds: two of them eat four meals,
 * on the first permit and three released ones.
 */
#include "protocol_programs.h"

namespace dining {

// The raw string hands backslashes to Python untouched, so \n and \d mean what they mean there.
// The count is the number the argument begins with: "3x" gives 3, while "x" and "-1" exit with
// status 1. With a count of 0, all() over no meals is true at once and nothing is printed. No
// thread is joined by hand, because the interpreter waits for non-daemon threads before it exits,
// so their last lines still come out.
const char kPythonPhilosophers[] = R"(import sys, threading, time
if len(sys.argv) < 2:
    print("Too few arguments, exiting...", flush=True); sys.exit(0)
if len(sys.argv) > 2:
    print("Too many arguments, exiting...", flush=True); sys.exit(0)
import re
match = re.match(r"\s*[+-]?\d+", sys.argv[1])
if not match or int(match.group()) < 0:
    sys.exit(1)
count = int(match.group())
permits = threading.Semaphore(1)
lock = threading.Lock()
state = [0] * count
meals = [0] * count
def say(line):
    with lock:
        sys.stdout.write(line + "\n"); sys.stdout.flush()
def philosopher(i):
    while True:
        say("Philosopher %d is thinking..." % i); state[i] = 0
        if meals[i] == 2:
            say("Philosopher %d ate twice..." % i); return
        state[i] = 1; say("Philosopher %d is hungry..." % i)
        say("A thread was put into waiting..."); permits.acquire()
        say("Philosopher %d is eating..." % i); state[i] = 2; meals[i] += 1
        say("Philosopher %d is putting forks down..." % i)
threads = [threading.Thread(target=philosopher, args=(i,)) for i in range(count)]
for thread in threads:
    thread.start()
while True:
    with lock:
        full = all(m > 1 for m in meals)
    if full:
        break
    for i in range(count):
        say("Philosopher %d state: %d" % (i, state[i]))
    permits.release(); say("A thread was released...")
    time.sleep(1)
for i in range(count):
    say("Philosopher %d eating count: %d" % (i, meals[i]))
)";

// The sh delimiter is needed because the script itself contains a parenthesis followed by a quote.
// The length check comes before the arithmetic so that the number can't overflow, and 10# keeps
// "010" at ten, not octal eight. Opening the FIFO for both reading and writing keeps the open from
// blocking. Records are rewritten with 1<>, which doesn't truncate, so a reader never finds one
// empty. The FIFO and the records are made in the current directory.
const char kShellPhilosophers[] = R"sh(#!/bin/bash
# The dining philosophers' line protocol in bash: one background job a
# philosopher, a FIFO of tokens as the semaphore, one-byte files as records.
if (($# < 1)); then echo "Too few arguments, exiting..."; exit 0; fi
if (($# > 1)); then echo "Too many arguments, exiting..."; exit 0; fi
[[ $1 =~ ^[[:space:]]*\+?([0-9]+) ]] || exit 1
((${#BASH_REMATCH[1]} <= 10)) || exit 1
count=$((10#${BASH_REMATCH[1]}))
((count <= 2147483647)) || exit 1
((count == 0)) && exit 0
mkfifo permits
exec 3<>permits
printf x >&3
philosopher() {
  local id=$1 meals=0 token
  while :; do
    echo "Philosopher $id is thinking..."
    printf 0 1<>"state.$id"
    if ((meals == 2)); then echo "Philosopher $id ate twice..."; return; fi
    printf 1 1<>"state.$id"
    echo "Philosopher $id is hungry..."
    echo "A thread was put into waiting..."
    read -r -n1 -u3 token
    echo "Philosopher $id is eating..."
    printf 2 1<>"state.$id"
    meals=$((meals + 1))
    printf "$meals" 1<>"meals.$id"
    echo "Philosopher $id is putting forks down..."
  done
}
for ((i = 0; i < count; i++)); do
  printf 0 >"meals.$i"; printf 0 >"state.$i"
  philosopher "$i" &
done
full() {
  local i
  for ((i = 0; i < count; i++)); do (($(<"meals.$i") > 1)) || return 1; done
}
until full; do
  for ((i = 0; i < count; i++)); do echo "Philosopher $i state: $(<"state.$i")"; done
  printf x >&3
  echo "A thread was released..."
  sleep 1
done
for ((i = 0; i < count; i++)); do echo "Philosopher $i eating count: $(<"meals.$i")"; done
wait
)sh";

// The mutex covers both printf and fflush, so lines of different threads can't mix. Formats with
// fewer than two numbers ignore the extra arguments. States and meals are atomic because main
// reads them while philosophers write; the final loop reads meals plainly, as no philosopher goes
// past two. A meal counts before the forks are put down, so eating counts may come before a
// philosopher's last lines, and the joins keep main from returning before those are written.
const char kCPhilosophers[] = R"c(#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The dining philosophers' line protocol in C: stdio, flushed after each
   line, one thread a philosopher, a POSIX semaphore of permits. */
static sem_t permits;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int *states, *meals, count;

static void say(const char *format, int a, int b) {
  pthread_mutex_lock(&lock);
  printf(format, a, b);
  fflush(stdout);
  pthread_mutex_unlock(&lock);
}

static void *philosopher(void *argument) {
  int id = (int)(long)argument;
  for (;;) {
    say("Philosopher %d is thinking...\n", id, 0);
    __atomic_store_n(&states[id], 0, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&meals[id], __ATOMIC_SEQ_CST) == 2) {
      say("Philosopher %d ate twice...\n", id, 0);
      return NULL;
    }
    __atomic_store_n(&states[id], 1, __ATOMIC_SEQ_CST);
    say("Philosopher %d is hungry...\n", id, 0);
    say("A thread was put into waiting...\n", 0, 0);
    sem_wait(&permits);
    say("Philosopher %d is eating...\n", id, 0);
    __atomic_store_n(&states[id], 2, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&meals[id], 1, __ATOMIC_SEQ_CST);
    say("Philosopher %d is putting forks down...\n", id, 0);
  }
}

static int full(void) {
  for (int i = 0; i < count; ++i) {
    if (__atomic_load_n(&meals[i], __ATOMIC_SEQ_CST) < 2) return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2) { puts("Too few arguments, exiting..."); return 0; }
  if (argc > 2) { puts("Too many arguments, exiting..."); return 0; }
  if (sscanf(argv[1], "%d", &count) != 1 || count < 0) return 1;
  if (count == 0) return 0;
  states = calloc((size_t)count, sizeof *states);
  meals = calloc((size_t)count, sizeof *meals);
  pthread_t *threads = calloc((size_t)count, sizeof *threads);
  sem_init(&permits, 0, 1);
  for (long i = 0; i < count; ++i) {
    pthread_create(&threads[i], NULL, philosopher, (void *)i);
  }
  while (!full()) {
    for (int i = 0; i < count; ++i) {
      say("Philosopher %d state: %d\n", i, __atomic_load_n(&states[i], __ATOMIC_SEQ_CST));
    }
    sem_post(&permits);
    say("A thread was released...\n", 0, 0);
    sleep(1);
  }
  for (int i = 0; i < count; ++i) {
    say("Philosopher %d eating count: %d\n", i, meals[i]);
  }
  for (int i = 0; i < count; ++i) pthread_join(threads[i], NULL);
  return 0;
}
)c";

}  // namespace dining
