#include "tests/support/TestDatabase.h"

#include "platform/db/SqlScript.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace testenv {

QString databasePath(const QString& fileName) { return makeFolder(QStringLiteral("db")) + '/' + fileName; }

namespace {

platform::db::ConnectionParameters parameters(const DatabaseOptions& options) {
  platform::db::ConnectionParameters p;
  p.database = databasePath(options.fileName);
  p.user = QStringLiteral("SYSDBA");
  p.charset = options.charset;
  return p;
}

}  // namespace

std::unique_ptr<platform::db::Connection> createDatabase(const QString& ddl, const DatabaseOptions& options) {
  auto c = std::make_unique<platform::db::Connection>(parameters(options));
  QFile::remove(c->parameters().database);
  c->create(QStringLiteral("WIN1250"));
  if (!ddl.trimmed().isEmpty()) platform::db::runScript(*c, ddl);
  return c;
}

std::unique_ptr<platform::db::Connection> createSharedDatabase(bool demo, const DatabaseOptions& options) {
  const QString path = databasePath(options.fileName);
  QFile::remove(path);
  QStringList arguments{path};
  if (demo) arguments << QStringLiteral("--demo");
  QProcess script;
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.start(sourceDir() + QStringLiteral("/scripts/create-db"), arguments);
  const bool finished = script.waitForFinished(60000);
  if (!finished) {
    script.kill();
    script.waitForFinished();
  }
  if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
    throw std::runtime_error("scripts/create-db failed: " + script.readAll().toStdString());
  return openDatabase(options);
}

std::unique_ptr<platform::db::Connection> openDatabase(const DatabaseOptions& options) {
  auto c = std::make_unique<platform::db::Connection>(parameters(options));
  c->open();
  return c;
}

}  // namespace testenv
