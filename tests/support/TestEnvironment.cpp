#include "tests/support/TestEnvironment.h"

#include "tests/support/PrivateRoots.h"

#include "platform/core/Clock.h"
#include "platform/ui/Seam.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <unistd.h>

extern char** environ;

namespace testenv {
namespace {

std::unique_ptr<QTemporaryDir>& holder() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}

// The folder of the case running now; empty between cases.
QString& caseRoot() {
  static QString r;
  return r;
}

std::map<std::string, std::string> environmentNow() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

// Each case starts in folders of its own and leaves the environment, the working folder,
// the clock and its scale, and the seams as it found them: what one case stored, set,
// froze or installed never reaches the next, as when every case runs in a process of its own.
class CaseEnvironment : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    env_ = environmentNow();
    cwd_ = QDir::currentPath();
    scale_ = platform::clock::timeScale();
    seams_ = std::make_unique<platform::ui::SeamsState>();
    caseRoot() = holder()->path() + "/c" + QString::number(++cases_);
    QDir().mkpath(caseRoot());
    // Private as the process's folder is; a case that lets other accounts in opens its own.
    QFile::setPermissions(caseRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setPrivateRoots(caseRoot());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto now = environmentNow();
    for (const auto& [name, value] : now)
      if (!env_.count(name)) ::unsetenv(name.c_str());
    for (const auto& [name, value] : env_) {
      const auto it = now.find(name);
      if (it == now.end() || it->second != value) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A case's own print server was also named to the print client, which outlives the
    // environment: the environment, as restored, names the server again.
    cupsSetServer(nullptr);
    QDir::setCurrent(cwd_);
    platform::clock::reset();
    platform::clock::setTimeScale(scale_);
    seams_->restore();
    if (holder()->autoRemove()) QDir(caseRoot()).removeRecursively();
    caseRoot().clear();
  }

 private:
  std::map<std::string, std::string> env_;
  QString cwd_;
  double scale_ = 1.0;
  std::unique_ptr<platform::ui::SeamsState> seams_;
  int cases_ = 0;
};

}  // namespace

QString root() {
  if (!caseRoot().isEmpty()) return caseRoot();
  return holder() ? holder()->path() : QString();
}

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

// Called by the test main once the test framework is set up.
void setUpEachCase() {
  // Others may pass through to a case's folder when the case opens it to them, as they
  // could to the process's folder when it was the case's.
  QFile::setPermissions(holder()->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                              QFile::ExeOther);
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseEnvironment);
}

}  // namespace testenv
