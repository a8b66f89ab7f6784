// Runs the window tests against the integration servers under one
// application object.
#include "app/application.h"
#include "tests/fixtures/test_environment.h"

namespace halvorn::integration {
int RunWindowQueriesTest(int argc, char** argv);
int RunWindowCertViewerTest(int argc, char** argv);
int RunWindowDetailsTest(int argc, char** argv);
}  // namespace halvorn::integration

int main(int argc, char** argv) {
  halvorn::testing::IsolateTestEnvironment();
  halvorn::TApplication app(argc, argv);
  return halvorn::integration::RunWindowQueriesTest(argc, argv) +
         halvorn::integration::RunWindowCertViewerTest(argc, argv) +
         halvorn::integration::RunWindowDetailsTest(argc, argv);
}
