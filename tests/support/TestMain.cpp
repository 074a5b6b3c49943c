#include <gtest/gtest.h>

#include <QApplication>

namespace testenv {
void setUpProcess();
}

int main(int argc, char** argv) {
  testenv::setUpProcess();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
