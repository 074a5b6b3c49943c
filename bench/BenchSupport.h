#pragma once
// Shared by the benchmark programs: a private demo database and the medians of the runs.

#include "platform/db/Connection.h"
#include "platform/db/SqlScript.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// Points the settings, lock and Firebird lock roots into the folder and creates the demo
// database there with the program's own script; returns its path.
inline QString createDemoDatabase(const QTemporaryDir& folder) {
  qputenv("FIREBIRD_LOCK", (folder.path() + "/lock").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (folder.path() + "/config").toLocal8Bit());
  qputenv("BRIMAL_LOCK_DIR", (folder.path() + "/locks").toLocal8Bit());
  const QString baza = folder.path() + "/bench.fdb";
  const QString zrodla = QStringLiteral(OSTRELIA_SOURCE_DIR);
  QProcess skrypt;
  skrypt.setProcessChannelMode(QProcess::MergedChannels);
  skrypt.start(zrodla + QStringLiteral("/scripts/create-db"), {baza, QStringLiteral("--demo")});
  if (!skrypt.waitForFinished(120000) || skrypt.exitCode() != 0)
    throw std::runtime_error("create-db failed: " + skrypt.readAll().toStdString());
  return baza;
}

// An empty embedded database in the folder (its Firebird lock root there unless one is set),
// made by the script given; the connection stays open.
inline std::unique_ptr<platform::db::Connection> createEmptyDatabase(const QTemporaryDir& folder, const QString& ddl) {
  if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) qputenv("FIREBIRD_LOCK", (folder.path() + "/lock").toLocal8Bit());
  platform::db::ConnectionParameters p;
  p.database = folder.path() + "/bench.fdb";
  auto db = std::make_unique<platform::db::Connection>(p);
  db->create();
  platform::db::runScript(*db, ddl);
  return db;
}

// Keeps the median of each benchmark to print ratios at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace bench
