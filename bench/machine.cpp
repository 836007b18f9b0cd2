/*
 * Describes the host and its volumes from /proc and system calls. The functions keep no state and
 * can be called in any order. Lookups that fail give an empty string, "?" or 0 instead of an
 * error, so a volume that cannot be queried looks full to a caller of WritableBytes.
 */
#include "machine.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace bench {

namespace {

const long kTmpfsMagic = 0x01021994;

// The value of "key:" in a /proc file such as /proc/cpuinfo.
std::string ProcField(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // A match on the start of the line, and the first one wins, so /proc/cpuinfo answers for its
    // first processor.
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

}  // namespace

std::string MachineLine() {
  std::ostringstream out;
  utsname u;
  uname(&u);
  // MemTotal is in KiB, so dividing by 2^20 gives GiB; strtod stops at the unit after the number.
  double ramGiB = strtod(ProcField("/proc/meminfo", "MemTotal").c_str(), nullptr) / (1 << 20);
  bool guest =
      (" " + ProcField("/proc/cpuinfo", "flags") + " ").find(" hypervisor ") != std::string::npos;
  out << ProcField("/proc/cpuinfo", "model name") << (guest ? " (virtual machine)" : "") << ", "
      << sysconf(_SC_NPROCESSORS_ONLN) << " cores, " << static_cast<int>(ramGiB * 10 + 0.5) / 10.0
      << " GiB RAM, Linux " << u.release;
  return out.str();
}

std::string FileSystemOf(const std::string& path) {
  char resolved[PATH_MAX];
  // The mount table lists real paths, so symbolic links must be resolved first.
  if (!realpath(path.c_str(), resolved)) return "?";
  std::string full = resolved;
  std::ifstream in("/proc/self/mounts");
  std::string device, mount, type, rest, best = "?";
  size_t bestLength = 0;
  while (in >> device >> mount >> type && std::getline(in, rest)) {
    // The character after the prefix must end a path component: /mnt/a covers /mnt/a/x but not
    // /mnt/ab.
    bool covers = full.compare(0, mount.size(), mount) == 0 &&
                  (mount == "/" || full.size() == mount.size() || full[mount.size()] == '/');
    // The longest mount point wins. On a tie the later line does, since a later mount on the same
    // point hides the earlier one.
    if (covers && mount.size() >= bestLength) {
      bestLength = mount.size();
      best = type + " on " + device;
    }
  }
  return best;
}

uint64_t WritableBytes(const std::string& path) {
  struct statvfs v;
  if (statvfs(path.c_str(), &v) != 0) return 0;
  uint64_t bytes = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
  struct statfs f;
  // Files on tmpfs take up memory, so its nominal free space can exceed what is really available.
  // MemAvailable is in KiB, hence the 1024.
  if (statfs(path.c_str(), &f) == 0 && f.f_type == kTmpfsMagic) {
    uint64_t memory =
        strtoull(ProcField("/proc/meminfo", "MemAvailable").c_str(), nullptr, 10) * 1024;
    if (memory < bytes) bytes = memory;
  }
  return bytes;
}

std::string Today() {
  time_t now = time(nullptr);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d", localtime(&now));
  return text;
}

}  // namespace bench
