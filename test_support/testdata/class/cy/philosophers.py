import sys, threading, time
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
