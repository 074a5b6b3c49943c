#pragma once
// For tests that link the data module: the demo database made fresh and opened by a new
// TDM1 as the program's main connection (DM1 points at it until the returned object goes).

#include "common/data/bazy_operacje_dm.h"
#include "tests/support/TestDatabase.h"

#include <memory>

namespace testenv {

inline std::unique_ptr<TDM1> openDemoDataModule() {
  createSharedDatabase(true);
  auto dm = std::make_unique<TDM1>();
  DM1 = dm.get();
  dm->polacz(databasePath(), QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
  return dm;
}

}  // namespace testenv
