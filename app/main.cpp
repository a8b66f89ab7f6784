// The desktop program, started by `halvorn` without arguments.
#include "app/application.h"
#include "app/frmMainForm.h"

int main(int argc, char** argv) {
  halvorn::TApplication app(argc, argv);
  halvorn::TMainForm form;
  halvorn::MainForm = &form;
  form.show();
  return halvorn::TApplication::exec();
}
