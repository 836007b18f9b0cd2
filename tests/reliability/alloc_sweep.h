// The allocation sweep both allocation-failure suites run: allocation 1, 2,
// ... fails in turn until a run needs no failing allocation, each run judged
// and checked for leaks.
#ifndef ORVELLA_TESTS_RELIABILITY_ALLOC_SWEEP_H
#define ORVELLA_TESTS_RELIABILITY_ALLOC_SWEEP_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "failing_allocator.h"

namespace reliability {

// capture(failAt) runs a capture with allocation failAt failing (and must
// allocate nothing of its own while armed); judge then says what is wrong
// with it ("" when nothing is) and, in *where, which call met the failure.
// Prints the figures; gives the findings, each labelled.
inline std::vector<std::string> SweepAllocations(
    const char* name, const std::function<void(uint64_t failAt)>& capture,
    const std::function<std::string(std::string* where)>& judge) {
  namespace fa = failing_allocator;
  std::vector<std::string> findings;
  uint64_t failAt = 1;
  for (;; ++failAt) {
    const int64_t live = fa::LiveBlocks();
    capture(failAt);
    const int64_t leaked = fa::LiveBlocks() - live;
    std::string where;
    std::string problem = judge(&where);
    if (leaked != 0)
      problem += (problem.empty() ? "" : "; ") + std::to_string(leaked) + " blocks leaked";
    if (!problem.empty())
      findings.push_back("allocation " + std::to_string(failAt) + " (in " + where + "): " + problem);
    if (!fa::Fired()) break;  // this run needed no failing allocation
  }
  const uint64_t failedInTurn = failAt - 1;
  std::cout << "[ figures  ] " << name << ": " << failedInTurn << " allocations failed in turn, "
            << failAt << " runs, " << findings.size() << " findings\n";
  EXPECT_GT(failedInTurn, 10u);
  return findings;
}

// The first findings, for a failure message.
inline std::string FirstFindings(const std::vector<std::string>& findings) {
  std::ostringstream first;
  first << findings.size() << " runs went wrong:\n";
  for (size_t i = 0; i < findings.size() && i < 12; ++i) first << "  " << findings[i] << "\n";
  return first.str();
}

}  // namespace reliability

#endif
