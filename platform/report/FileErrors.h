#pragma once
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>

namespace platform::report {

// Why this user may make no file in the folder of path, which exists; empty when it may
// (or when there is no such folder, which opening the file tells).
inline QString writeDenied(const QString& path) {
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (folder.isDir() && !folder.isWritable()) return QStringLiteral("brak uprawnień do zapisu w folderze");
  return {};
}

// Why the file at path could not be opened, told from its folder: Qt does not keep the
// system's reason.
inline QString openFailure(const QString& path) {
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (!folder.exists()) return QStringLiteral("folder %1 nie istnieje").arg(QDir::toNativeSeparators(folder.filePath()));
  if (!folder.isDir()) return QStringLiteral("%1 nie jest folderem").arg(QDir::toNativeSeparators(folder.filePath()));
  if (QFileInfo(path).isDir()) return QStringLiteral("pod tą nazwą jest folder");
  if (const QString denied = writeDenied(path); !denied.isEmpty()) return denied;
  return QStringLiteral("nie można otworzyć pliku");
}

// Why a file could not be used, in Polish: Qt's own texts are English.
inline QString fileFailure(const QFileDevice& file) {
  switch (file.error()) {
    case QFileDevice::PermissionsError:
      return QStringLiteral("brak uprawnień");
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
      return QStringLiteral("błąd zapisu (może brak miejsca na dysku)");
    case QFileDevice::ReadError:
      return QStringLiteral("błąd odczytu");
    case QFileDevice::OpenError:
      return openFailure(file.fileName());
    default:
      return QStringLiteral("błąd pliku");
  }
}

}  // namespace platform::report
