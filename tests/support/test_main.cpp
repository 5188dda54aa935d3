// The tests' main: GoogleTest's, except when the command line asks for a
// child process's work (support/child_process.h).
#include <gtest/gtest.h>

#include "support/child_process.h"

int main(int argc, char** argv) {
  if (const auto status = omf::testing::RunChildFromCommandLine(argc, argv)) return *status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
