#include "app/application.h"
#include "app/frmMainForm.h"
#include "cli/interrupt.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  // Any argument makes a command-line run: no window, no display needed.
  if (argc > 1) {
    halvorn::cli::InstallInterruptHandler();
    return halvorn::cli::RunCommandLine(argc, argv);
  }
  halvorn::TApplication app(argc, argv);
  halvorn::TMainForm form;
  halvorn::MainForm = &form;
  form.show();
  return halvorn::TApplication::exec();
}
