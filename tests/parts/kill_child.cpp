// The killed process of the parts kill test: parts_kill_child PATTERN
// PAUSE_AT. Writes the kill recording in parts; 'a' for each call
// acknowledged; at call PAUSE_AT (-1: never) waits until every finished
// part is closed, writes 'p' and waits to be killed; 'd' after close.
#include "kill_recording.h"
#include "support/kill_child.h"

using namespace parts_test;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long pauseAt = orvella_test::PauseAt(argv[2]);
  const Case c = KillCase();
  const std::vector<Call> calls = Plan(c);
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  if (orvella_desc_create(&d, 1) != ORVELLA_OK || Describe(c, d) != ORVELLA_OK ||
      orvella_writer_create(&w) != ORVELLA_OK ||
      orvella_set_split(w, c.maxBytes, c.maxMs) != ORVELLA_OK ||
      orvella_open(w, argv[1], d) != ORVELLA_OK)
    return 1;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (long(i) == pauseAt) {
      orvella_part_info info;
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (orvella_part_status(w, &info) != ORVELLA_OK) return 1;
      } while (info.parts_closed < info.part);
      orvella_test::WaitToBeKilled();
    }
    if (Put(w, calls, i) != ORVELLA_OK) return 1;
    orvella_test::Tell('a');
  }
  int rc = orvella_close(w);
  orvella_test::Tell('d');
  return rc == ORVELLA_OK ? 0 : 1;
}
