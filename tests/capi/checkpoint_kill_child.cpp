// The killed process of the background checkpoint's kill test:
// checkpoint_kill_child FILE HOLD [s]. The writer's helper thread is held
// for good at its HOLD-th positioned write (1: once the first rollover's
// index chunks are written, before its header list), or with HOLD 0 at its
// first flush (s, the durability mode that flushes at each segment, is then
// needed), while the host writes on. Writes 'h' once the helper is held,
// 'a' for each chunk acknowledged, 'r' before a chunk that starts a segment
// (whose write waits for the checkpoint before it), 'c' before close and
// 'd' after; the parent kills it while the helper is held.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kill_plan.h"
#include "platform/os.h"
#include "support/kill_child.h"

using namespace capi_test;
namespace os = orvella::os;

namespace {

std::thread::id g_host;
long g_holdAt = 0;
std::atomic<long> g_helperWrites{0};

[[noreturn]] void Hold() {
  orvella_test::Tell('h');
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool WriteAt(os::FileHandle f, uint64_t offset, const void* data, uint32_t size) {
  if (std::this_thread::get_id() != g_host && ++g_helperWrites == g_holdAt) Hold();
  return os::RealWriteAt(f, offset, data, size, offset + size);
}

bool Sync(os::FileHandle f) {
  if (std::this_thread::get_id() != g_host && g_holdAt == 0) Hold();
  return os::RealSync(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  g_host = std::this_thread::get_id();
  g_holdAt = strtol(argv[2], 0, 10);
  const bool sync = argc == 4 && std::string(argv[3]) == "s";
  os::Hooks hooks = {};
  hooks.writeAt = &WriteAt;
  hooks.sync = &Sync;
  os::InstallHooks(&hooks);
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  if (orvella_desc_create(&d, 1) != ORVELLA_OK || KillDescription(d) != ORVELLA_OK ||
      orvella_writer_create(&w) != ORVELLA_OK ||
      (sync && orvella_set_durability(w, ORVELLA_DURABLE_SYNC) != ORVELLA_OK) ||
      orvella_open(w, argv[1], d) != ORVELLA_OK)
    return 1;
  // The plan's segments hold 1000 chunks.
  for (uint32_t i = 0; i < kKillChunks; ++i) {
    if (i != 0 && i % 1000 == 0) orvella_test::Tell('r');
    if (KillWrite(w, i) != ORVELLA_OK) return 1;
    orvella_test::Tell('a');
  }
  orvella_test::Tell('c');
  int rc = orvella_close(w);
  orvella_test::Tell('d');
  orvella_writer_release(w);
  orvella_desc_release(d);
  return rc == ORVELLA_OK ? 0 : 1;
}
