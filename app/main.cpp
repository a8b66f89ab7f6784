#include <cstdio>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/frmMainForm.h"
#include "base/resources.h"
#include "http/httpsend.h"

namespace {

// Answered before any window exists, so it works without a display.
int PrintVersion() {
  const std::string help = halvorn::FindProgramFile("help.html");
  const std::string bundle = halvorn::CABundleFile();
  std::printf("halvorn %s\nHelp: %s\nCA bundle: %s\n", HALVORN_VERSION, help.empty() ? "(none)" : help.c_str(),
              bundle.empty() ? "(none)" : bundle.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") return PrintVersion();
  halvorn::TApplication app(argc, argv);
  halvorn::TMainForm form;
  halvorn::MainForm = &form;
  form.show();
  return halvorn::TApplication::exec();
}
