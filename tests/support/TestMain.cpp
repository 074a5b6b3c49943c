#include <gtest/gtest.h>

#include "platform/ui/Application.h"

namespace testenv {
void setUpProcess();
void setUpEachCase();
}

int main(int argc, char** argv) {
  testenv::setUpProcess();
  // The programs' own application object, so errors raised inside windows reach the
  // handler a test installs as they reach the program's.
  platform::ui::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testenv::setUpEachCase();
  return RUN_ALL_TESTS();
}
