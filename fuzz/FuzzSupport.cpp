/*
 * Prepares a fuzzing process once. A temporary folder under TMPDIR, or /tmp when it is unset,
 * becomes the private root, and environment variables point the data folder, user registry file
 * and pipe name into it. A question handler that always answers no is installed, and a Qt
 * application object is made if none exists. The input helpers split bytes into replies at
 * kSeparator and join them back.
 */
#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "tests/support/PrivateRoots.h"

#include <memory>

namespace fuzzsupport {
namespace {

// Every message is read and every question answered "no": no window ever waits.
class NoQuestions final : public platform::ui::Questions {
 public:
  // Every argument is ignored and the answer is always false.
  bool ask(bool, const QString&, int, bool) override { return false; }
};

// A function-local static: its non-null value marks setup as done, and the folder lives until the
// process exits.
std::unique_ptr<QTemporaryDir>& folder() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}

}  // namespace

void setUpProcess(int* argc, char*** argv, bool gui) {
  if (folder()) return;
  const QByteArray tmp = qgetenv("TMPDIR");
  folder() = std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(tmp.isEmpty() ? QByteArray("/tmp") : tmp) +
                                             "/ostrelia-fuzz-XXXXXX");
  const QString r = folder()->path();
  testenv::setPrivateRoots(r);
  QDir().mkpath(r + "/data");
  qputenv("OSTRELIA_DATA_DIR", (r + "/data").toLocal8Bit());
  qputenv("BRIMAL_USER_REGISTRY", (r + "/home/.config/BRIMAL/registry.ini").toLocal8Bit());
  qputenv("QNV_PIPE_NAME", (r + "/locks/QNVsrv").toLocal8Bit());
  // Every local-time step would read the zone file again: the clock is asked often.
  qputenv("TZ", "UTC");
  // Qt's own warnings about odd input would bury libFuzzer's report.
  qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
  // Static copies because the Qt application keeps references to argc and argv; a null argc gives
  // it no arguments.
  static int argcCopy = argc ? *argc : 0;
  static char** argvCopy = argv ? *argv : nullptr;
  static NoQuestions questions;
  platform::ui::Seam<platform::ui::Questions>::install(&questions);
  if (QCoreApplication::instance()) return;
  if (gui)
    new QGuiApplication(argcCopy, argvCopy);
  else
    new QCoreApplication(argcCopy, argvCopy);
}

QString root() { return folder() ? folder()->path() : QString(); }

QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// For "a~|~~|~b" this gives "a", "" and "b". With no separator it gives the whole input, so an
// empty input becomes one empty reply. Each step skips the separator's three characters, which is
// sizeof less the terminating NUL.
QList<QByteArray> replies(const uint8_t* data, size_t size) {
  const QByteArray all = bytes(data, size);
  QList<QByteArray> out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = all.indexOf(kSeparator, from);
    if (at < 0) break;
    out.append(all.mid(from, at - from));
    from = at + qsizetype(sizeof kSeparator - 1);
  }
  out.append(all.mid(from));
  return out;
}

// joinReplies(replies(x)) gives x back; the other way round holds only when no reply contains the
// separator.
QByteArray joinReplies(const QList<QByteArray>& replies) {
  QByteArray out;
  for (qsizetype i = 0; i < replies.size(); ++i) {
    if (i) out += kSeparator;
    out += replies.at(i);
  }
  return out;
}

}  // namespace fuzzsupport
