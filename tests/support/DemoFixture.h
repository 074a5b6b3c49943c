#pragma once
// Fixtures over the demo database: the program's main connection (dm, DM1) and another
// workstation's connection (inna) to the same database, closed again after the test.

#include "common/helpers/stanowisko.h"
#include "tests/support/DemoDataModule.h"

#include <gtest/gtest.h>

#include <string>

namespace testenv {

class DemoDane : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = openDemoDataModule();
    inna = openDatabase();
  }
  void TearDown() override {
    inna.reset();
    DM1 = nullptr;
    dm.reset();
  }

  // What the other workstation does and sees committed.
  void wykonaj(const QString& sql) { executeCommitted(*inna, sql); }
  std::string zobacz(const QString& sql) { return committedRows(*inna, sql); }
  platform::db::Variant jeden(const QString& sql) { return firstValue(*inna, sql); }

  std::unique_ptr<TDM1> dm;
  std::unique_ptr<platform::db::Connection> inna;
};

// The workstation "AA-AA-AA-AA-AA-01" of sales point BAR1, company 1.
class StanowiskoBar1 : public DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    bar = QStringLiteral("BAR1");
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    id_firmy = 1;
  }
  void TearDown() override {
    DemoDane::TearDown();
    bar.clear();
    id_stacji.clear();
  }
};

}  // namespace testenv
