// Tapora, the "RFID Demo" program.
#include "app/tapora/tapora_app.h"
#include "dialogs/app.h"

int main(int argc, char** argv) {
  corvane::tapora::CTaporaApp app;
  return corvane::dialogs::RunApplication(app, argc, argv);
}
