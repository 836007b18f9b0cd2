// The figures a run is judged by, each beside its target, from the
// tables of that same run.
#ifndef ORVELLA_BENCH_TARGETS_H
#define ORVELLA_BENCH_TARGETS_H

#include <string>
#include <vector>

#include "report.h"

namespace bench {

struct RunResults {
  std::vector<TargetReport> throughput;  // W1-10m to W3, per target
  std::vector<TargetReport> lengths;     // DV-10m to DV-24h
  std::vector<CostReport> costs;
};

std::string FormatTargets(const RunResults& results);

}  // namespace bench

#endif
