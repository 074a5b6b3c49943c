#include "sales/program.h"

#include "platform/ui/Application.h"

int main(int argc, char** argv) {
  platform::ui::Application app(argc, argv);
  TFormularzeProgramu formy;
  return uruchom_program(start_programu(), formy);
}
