/*
 * Writes a user file atomically: the bytes go into a new temporary file beside the target, are
 * flushed and synced to disk, and then renamed over the path, so the path holds either the old
 * file or the whole new one.
 */
#include "platform/report/UserFile.h"

#include "platform/report/FileErrors.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace platform::report {

bool saveUserFile(const QString& path, const QByteArray& bytes, QString* reason) {
  const auto fail = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  const QFileInfo target(path);
  if (target.isDir() && !target.isSymLink()) return fail(QStringLiteral("pod tą nazwą jest folder"));
  // A temporary file is made 0600 and is new: nobody else holds it open.
  QTemporaryFile file(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
  if (!file.open()) return fail(openFailure(path));
  if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
    return fail(QStringLiteral("błąd zapisu (może brak miejsca na dysku)"));
  file.close();
  if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
    return fail(QStringLiteral("nie można zastąpić pliku"));
  // After the rename the temporary name no longer exists, so auto-removal is turned off here; on
  // any earlier failure it is left on and the destructor deletes the leftover temporary file.
  file.setAutoRemove(false);
  return true;
}

}  // namespace platform::report
