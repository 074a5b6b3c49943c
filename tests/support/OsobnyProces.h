#pragma once
// A case that may crash or hang its process (a recursion without end, say) runs again alone
// in a child of this test program: there it crashes or hangs alone, and here it fails with
// what the child printed, while the rest of the run goes on.
//
//   TEST_F(Lista, ...) {
//     if (!testenv::wOsobnymProcesie()) return;  // here: the child's verdict is recorded
//     ...                                          // in the child: the case itself
//   }

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>

namespace testenv {

// True in the child, which then runs the case; false here, once the child has ended (or was
// ended at the limit) and its result is recorded as this case's.
inline bool wOsobnymProcesie(std::chrono::seconds limit = std::chrono::seconds(90)) {
  static constexpr const char* kZnacznik = "OSTRELIA_PRZYPADEK_OSOBNO";
  if (qEnvironmentVariableIsSet(kZnacznik)) return true;
  const ::testing::TestInfo* przypadek = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString nazwa = QStringLiteral("%1.%2").arg(QString::fromUtf8(przypadek->test_suite_name()),
                                                    QString::fromUtf8(przypadek->name()));
  QProcess dziecko;
  dziecko.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kZnacznik), QStringLiteral("1"));
  dziecko.setProcessEnvironment(env);
  // A crash ends the child at once, without a core file to write first.
  dziecko.setChildProcessModifier([] {
    const rlimit bez_zrzutu{0, 0};
    ::setrlimit(RLIMIT_CORE, &bez_zrzutu);
  });
  dziecko.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + nazwa});
  if (!dziecko.waitForStarted(10000)) {
    ADD_FAILURE() << "the case's own process did not start: " << dziecko.errorString().toStdString();
    return false;
  }
  if (!dziecko.waitForFinished(int(std::chrono::milliseconds(limit).count()))) {
    dziecko.kill();
    dziecko.waitForFinished(5000);
    ADD_FAILURE() << nazwa.toStdString() << " did not end within " << limit.count() << " s:\n"
                  << dziecko.readAll().toStdString();
    return false;
  }
  const std::string wyjscie = dziecko.readAll().toStdString();
  if (dziecko.exitStatus() == QProcess::CrashExit)
    ADD_FAILURE() << nazwa.toStdString() << " crashed:\n" << wyjscie;
  else if (dziecko.exitCode() != 0)
    ADD_FAILURE() << nazwa.toStdString() << " failed (exit code " << dziecko.exitCode() << "):\n" << wyjscie;
  return false;
}

}  // namespace testenv
