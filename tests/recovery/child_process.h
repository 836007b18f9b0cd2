// The recovery tests' names for the shared child process of
// tests/support.
#ifndef ORVELLA_TESTS_RECOVERY_CHILD_PROCESS_H
#define ORVELLA_TESTS_RECOVERY_CHILD_PROCESS_H

#include "support/child_process.h"

namespace recovery_test {
using orvella_test::ChildProcess;
using orvella_test::SiblingProgram;
}  // namespace recovery_test

#endif  // ORVELLA_TESTS_RECOVERY_CHILD_PROCESS_H
