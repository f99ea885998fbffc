// One philosopher's cycle and the permit semaphore that paces it.

#include <cerrno>

#include "common/standard_output.h"
#include "simulation/simulation.h"

namespace dining {

sem_t semaphore;

SemaphoreScope::SemaphoreScope(unsigned int permits) {
  sem_init(&semaphore, /*pshared=*/0, permits);
}

SemaphoreScope::~SemaphoreScope() { sem_destroy(&semaphore); }

void Think(PhilosopherRecord* record) {
  WriteLine("Philosopher %d is thinking...\n", record->id);
  record->state.store(Thinking, std::memory_order_relaxed);
}

void TakeForks(PhilosopherRecord* record) {
  record->state.store(Hungry, std::memory_order_relaxed);
  WriteLine("Philosopher %d is hungry...\n", record->id);
  PhilosopherWait();
}

void Eat(PhilosopherRecord* record) {
  WriteLine("Philosopher %d is eating...\n", record->id);
  record->state.store(Eating, std::memory_order_relaxed);
  record->eatingCount.fetch_add(1, std::memory_order_relaxed);
}

void PutForks(PhilosopherRecord* record) {
  WriteLine("Philosopher %d is putting forks down...\n", record->id);
}

void Philosopher(PhilosopherRecord* record) {
  for (;;) {
    Think(record);
    // Only this thread writes eatingCount, so this load sees its own stores.
    if (record->eatingCount.load(std::memory_order_relaxed) == kMealQuota) {
      WriteLine("Philosopher %d ate twice...\n", record->id);
      return;
    }
    TakeForks(record);
    Eat(record);
    PutForks(record);
  }
}

void PhilosopherWait() {
  WriteLine("A thread was put into waiting...\n");
  // A wait cut short by a signal handler took no permit: eating then would
  // outrun the permits, so wait again.
  while (sem_wait(&semaphore) != 0 && errno == EINTR) {
  }
}

void AllowPhilosopher() {
  sem_post(&semaphore);
  WriteLine("A thread was released...\n");
}

}  // namespace dining
