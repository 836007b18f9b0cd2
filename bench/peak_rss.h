// The peak resident set of this process, as the benchmarks report it.
#ifndef ORVELLA_BENCH_PEAK_RSS_H
#define ORVELLA_BENCH_PEAK_RSS_H

namespace bench {

// VmHWM in KiB; -1 where /proc is missing.
long PeakRssKiB();

}  // namespace bench

#endif
