// The main of every GoogleTest program: the tests start from an isolated
// environment.
#include <gtest/gtest.h>

#include "tests/fixtures/test_environment.h"

int main(int argc, char** argv) {
  halvorn::testing::IsolateTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
