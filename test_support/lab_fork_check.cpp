#include "lab_fork_check.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

namespace dining::lab {

std::string FirstForkFault(const std::string& out, Strategy strategy,
                           std::int32_t count) {
  std::vector<int> holder(static_cast<std::size_t>(count), -1);
  std::vector<int> waitsFor(static_cast<std::size_t>(count), -1);
  std::vector<int> meals(static_cast<std::size_t>(count), 0);
  const auto beside = [&](int p, int f) {
    return f == p || f == (p + 1) % count;
  };
  const auto holders = [&] {
    std::map<int, int> by;
    for (const int h : holder) {
      if (h != -1) {
        ++by[h];
      }
    }
    return static_cast<int>(by.size());
  };
  std::istringstream lines(out);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": " + line;
    int p = 0;
    int f = 0;
    int q = 0;
    int g = 0;
    char end = 0;
    const char* text = line.c_str();
    if (std::sscanf(text, "Philosopher %d picks up fork %d..%c", &p, &f,
                    &end) == 3) {
      if (!beside(p, f) || holder[f] != -1) {
        return where;
      }
      const int other = f == p ? (p + 1) % count : p;
      if (strategy == Strategy::kOrdered && f > other && holder[other] != p) {
        return where;
      }
      holder[f] = p;
      waitsFor[p] = -1;
      if (strategy == Strategy::kWaiter && holders() > count - 1) {
        return where;
      }
    } else if (std::sscanf(text, "Philosopher %d puts down fork %d..%c", &p, &f,
                           &end) == 3) {
      if (holder[f] != p) {
        return where;
      }
      holder[f] = -1;
    } else if (std::sscanf(text,
                           "Philosopher %d hands fork %d to philosopher "
                           "%d..%c",
                           &p, &f, &q, &end) == 4) {
      if (holder[f] != p || !beside(q, f) || q == p) {
        return where;
      }
      holder[f] = q;
    } else if (std::sscanf(text, "Philosopher %d waits for fork %d..%c", &p, &f,
                           &end) == 3) {
      waitsFor[p] = f;
    } else if (std::sscanf(text, "Philosopher %d is eating..%c", &p, &end) ==
               2) {
      if (holder[p] != p || holder[(p + 1) % count] != p) {
        return where;
      }
      ++meals[p];
    } else if (std::sscanf(text,
                           "Philosopher %d holds fork %d and waits for fork "
                           "%d, held by philosopher %d",
                           &p, &f, &g, &q) == 4) {
      if (holder[f] != p || holder[g] != q || waitsFor[p] != g) {
        return where;
      }
    } else if (std::sscanf(text, "Philosopher %d eating count: %d", &p, &q) ==
               2) {
      if (meals[p] != q) {
        return where;
      }
    }
  }
  return "";
}

}  // namespace dining::lab
