#include "tests/support/TestEnvironment.h"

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
  auto set = [&](const char* name, const QString& sub) {
    const QString p = r + '/' + sub;
    QDir().mkpath(p);
    qputenv(name, p.toLocal8Bit());
  };
  set("HOME", "home");
  set("XDG_CONFIG_HOME", "home/.config");
  set("XDG_DATA_HOME", "home/.local/share");
  set("XDG_CACHE_HOME", "home/.cache");
  set("XDG_RUNTIME_DIR", "runtime");
  QFile::setPermissions(r + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  set("TMPDIR", "tmp");
  set("BRIMAL_LOCK_DIR", "locks");
  set("FIREBIRD_LOCK", "firebird-lock");
  qputenv("BRIMAL_MACHINE_REGISTRY", (r + "/etc/brimal/registry.ini").toLocal8Bit());
  qputenv("OSTRELIA_PROGRAM_DIR", (r + "/program").toLocal8Bit());
  QDir().mkpath(r + "/program");
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace testenv
