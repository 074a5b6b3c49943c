#include "sales/program.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TFormularzeProgramu formy;
  return uruchom_program(start_programu(), formy);
}
