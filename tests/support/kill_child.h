// The killed side of a kill test. The child tells its parent how far it got
// with one letter a step on standard output, flushed at once, so that the
// parent kills it at a point it knows: 'a' for each call acknowledged, 'p'
// when it has stopped to be killed, 'c' before close and 'd' after it.
#ifndef ORVELLA_TESTS_SUPPORT_KILL_CHILD_H
#define ORVELLA_TESTS_SUPPORT_KILL_CHILD_H

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

namespace orvella_test {

// The PAUSE_AT argument: the step at which the child stops (-1: never).
inline long PauseAt(const char* arg) { return strtol(arg, 0, 10); }

// Tells the parent that step `letter` is done.
inline void Tell(char letter) {
  putchar(letter);
  fflush(stdout);
}

// Says 'p' and waits to be killed.
[[noreturn]] inline void WaitToBeKilled() {
  Tell('p');
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace orvella_test

#endif  // ORVELLA_TESTS_SUPPORT_KILL_CHILD_H
