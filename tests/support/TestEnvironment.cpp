#include "tests/support/TestEnvironment.h"

#include "tests/support/PrivateRoots.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace testenv {
namespace {

std::unique_ptr<QTemporaryDir>& holder() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}

}  // namespace

QString root() { return holder() ? holder()->path() : QString(); }

QString makeFolder(const QString& name) {
  const QString p = root() + '/' + name;
  QDir().mkpath(p);
  return p;
}

QString sourceDir() {
  const QString s = qEnvironmentVariable("OSTRELIA_SOURCE_DIR");
  return s.isEmpty() ? QStringLiteral(OSTRELIA_SOURCE_DIR_DEFAULT) : s;
}

QString fixture(const QString& relative) { return sourceDir() + "/tests/fixtures/" + relative; }

// Called by the test main before QApplication exists.
void setUpProcess() {
  const char* base = std::getenv("TMPDIR");
  auto dir = std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(base ? base : "/tmp") + "/ostrelia-test-XXXXXX");
  dir->setAutoRemove(qEnvironmentVariableIsEmpty("OSTRELIA_KEEP_TEST_DIRS"));
  const QString r = dir->path();
  holder() = std::move(dir);
  setPrivateRoots(r);
  const QString firebirdLock = r + "/firebird-lock";
  QDir().mkpath(firebirdLock);
  qputenv("FIREBIRD_LOCK", firebirdLock.toLocal8Bit());
}

}  // namespace testenv
