// What the figures were measured on.
#ifndef ORVELLA_BENCH_MACHINE_H
#define ORVELLA_BENCH_MACHINE_H

#include <stdint.h>

#include <string>

namespace bench {

// CPU model, cores, RAM, kernel.
std::string MachineLine();
// "ext4 on /dev/vda" for the mount that holds path.
std::string FileSystemOf(const std::string& path);
// Bytes the caller may still write on the volume of path; and, on tmpfs,
// no more than the memory available.
uint64_t WritableBytes(const std::string& path);
std::string Today();

}  // namespace bench

#endif
