#include "lab_fork_check.h"

#include <charconv>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace dining::lab {
namespace {

// Reads `line` as `pieces` of text with a whole number between each two
// of them, into `numbers`; false when it is not that line.
bool Reads(std::string_view line,
           std::initializer_list<std::string_view> pieces,
           std::vector<int>& numbers) {
  numbers.clear();
  bool first = true;
  for (const std::string_view piece : pieces) {
    if (!first) {
      int number = 0;
      const auto [end, error] =
          std::from_chars(line.data(), line.data() + line.size(), number);
      if (error != std::errc()) {
        return false;
      }
      numbers.push_back(number);
      line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    }
    first = false;
    if (!line.starts_with(piece)) {
      return false;
    }
    line.remove_prefix(piece.size());
  }
  return line.empty();
}

// The forks as the lines have shown them so far.
struct Table {
  std::int32_t count = 0;
  std::vector<int> holder;    // of each fork, or -1
  std::vector<int> waitsFor;  // by each philosopher, or -1
  std::vector<int> meals;     // of each philosopher
  std::vector<bool> eating;   // from its eating line to its putting-down

  bool Beside(int philosopher, int fork) const {
    return fork == philosopher || fork == (philosopher + 1) % count;
  }
  int Holders() const {
    std::set<int> by;
    for (const int h : holder) {
      if (h != -1) {
        by.insert(h);
      }
    }
    return static_cast<int>(by.size());
  }
  bool Fork(int fork) const { return fork >= 0 && fork < count; }
};

// Whether `line` keeps the rules, given what came before; updates `table`.
bool Keeps(const std::string& line, Strategy strategy, Table& table) {
  std::vector<int> n;
  const auto valid = [&] {
    for (const int number : n) {
      if (!table.Fork(number)) {
        return false;
      }
    }
    return true;
  };
  if (Reads(line, {"Philosopher ", " picks up fork ", "..."}, n) && valid()) {
    const int p = n[0];
    const int f = n[1];
    const int other = f == p ? (p + 1) % table.count : p;
    if (!table.Beside(p, f) || table.holder[f] != -1 ||
        (strategy == Strategy::kOrdered && f > other &&
         table.holder[other] != p)) {
      return false;
    }
    table.holder[f] = p;
    table.waitsFor[p] = -1;
    return strategy != Strategy::kWaiter || table.Holders() < table.count;
  }
  if (Reads(line, {"Philosopher ", " is putting forks down..."}, n) &&
      valid()) {
    table.eating[n[0]] = false;
    return true;
  }
  if (Reads(line, {"Philosopher ", " puts down fork ", "..."}, n) && valid()) {
    if (table.holder[n[1]] != n[0] || table.eating[n[0]]) {
      return false;
    }
    table.holder[n[1]] = -1;
    return true;
  }
  if (Reads(line, {"Philosopher ", " hands fork ", " to philosopher ", "..."},
            n) &&
      valid()) {
    if (table.holder[n[1]] != n[0] || !table.Beside(n[2], n[1]) ||
        n[2] == n[0] || table.eating[n[0]]) {
      return false;
    }
    table.holder[n[1]] = n[2];
    return true;
  }
  if (Reads(line, {"Philosopher ", " waits for fork ", "..."}, n) && valid()) {
    table.waitsFor[n[0]] = n[1];
    return true;
  }
  if (Reads(line, {"Philosopher ", " is eating..."}, n) && valid()) {
    const int p = n[0];
    ++table.meals[p];
    table.eating[p] = true;
    return table.holder[p] == p && table.holder[(p + 1) % table.count] == p;
  }
  if (Reads(line,
            {"Philosopher ", " holds fork ", " and waits for fork ",
             ", held by philosopher ", ""},
            n) &&
      valid()) {
    return table.holder[n[1]] == n[0] && table.holder[n[2]] == n[3] &&
           table.waitsFor[n[0]] == n[2];
  }
  if (Reads(line, {"Philosopher ", " eating count: ", ""}, n) &&
      table.Fork(n[0])) {
    return table.meals[n[0]] == n[1];
  }
  return true;
}

}  // namespace

std::string FirstForkFault(const std::string& out, Strategy strategy,
                           std::int32_t count) {
  Table table;
  table.count = count;
  table.holder.assign(static_cast<std::size_t>(count), -1);
  table.waitsFor.assign(static_cast<std::size_t>(count), -1);
  table.meals.assign(static_cast<std::size_t>(count), 0);
  table.eating.assign(static_cast<std::size_t>(count), false);
  std::istringstream lines(out);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!Keeps(line, strategy, table)) {
      return "line " + std::to_string(number) + ": " + line;
    }
  }
  return "";
}

}  // namespace dining::lab
