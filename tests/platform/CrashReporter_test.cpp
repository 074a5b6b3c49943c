#include "platform/crash/CrashReporter.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <stdexcept>

namespace {

// The death test's child runs in a process of its own; both must write and read one folder.
QString folderFor(const char* name) {
  const QByteArray var = QByteArray("CRASH_TEST_FOLDER_") + name;
  QString folder = qEnvironmentVariable(var.constData());
  if (folder.isEmpty()) {
    folder = testenv::makeFolder(QString("awarie-") + name);
    qputenv(var.constData(), folder.toLocal8Bit());
  }
  return folder;
}

QString onlyReport(const QString& folder) {
  const QStringList files = QDir(folder).entryList({"crash-*.txt"}, QDir::Files);
  if (files.size() != 1) return QString("<%1 reports>").arg(files.size());
  QFile f(folder + '/' + files[0]);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<unreadable>");
}

void throwing() noexcept(false) { throw std::runtime_error("stan niespójny"); }
// An exception that nothing catches ends the program through std::terminate.
void escaping() noexcept { throwing(); }

// A recursion without end, as a key sent back and forth between two widgets makes: every
// frame keeps its own bytes, so the calls cannot be folded into a loop.
volatile bool g_deeper = true;
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (g_deeper) return recurse(depth + 1) + frame[0];
  return frame[0];
}

}  // namespace

struct Crash {
  const char* name;
  void (*crash)();
  const char* reason;
};

void PrintTo(const Crash& c, std::ostream* os) { *os << c.name; }

class CrashReporter : public ::testing::TestWithParam<Crash> {};

TEST_P(CrashReporter, FatalEndWritesAReportWithTheProgramsLinesAndABacktrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Crash c = GetParam();
  const QString folder = folderFor(c.name);
  EXPECT_DEATH(
      {
        platform::crash::install(folder, "OstreliaPXD");
        platform::crash::setCustomLines({"Firma=Uzdrowisko", "Operator=Kowalska Anna"});
        c.crash();
      },
      "");
  const QString report = onlyReport(folder);
  EXPECT_TRUE(report.startsWith("OstreliaPXD\n")) << report.toStdString();
  EXPECT_TRUE(report.contains(c.reason)) << report.toStdString();
  EXPECT_TRUE(report.contains("\nFirma=Uzdrowisko\nOperator=Kowalska Anna\n")) << report.toStdString();
  EXPECT_TRUE(report.contains("Backtrace:\n")) << report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rodzaje, CrashReporter,
                         ::testing::Values(Crash{"segv", [] { std::raise(SIGSEGV); }, "Powod=SIGSEGV 11"},
                                           Crash{"przepelnienie_stosu", [] { recurse(0); }, "Powod=SIGSEGV 11"},
                                           Crash{"wyjatek", [] { escaping(); }, "uncaught exception: stan niespójny"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashReporterLines, LinesAreReplacedWhole) {
  platform::crash::setCustomLines({"a=1", "b=2"});
  platform::crash::setCustomLines({"c=3"});
  EXPECT_EQ(platform::crash::customLines(), QStringList{"c=3"});
  platform::crash::setCustomLines({});
  EXPECT_TRUE(platform::crash::customLines().isEmpty());
}
