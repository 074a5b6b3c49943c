#pragma once
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>

namespace platform::report {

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
    case QFileDevice::OpenError: {
      // Qt does not keep the system's reason: the likely ones are told from the folder.
      const QFileInfo folder(QFileInfo(file.fileName()).absolutePath());
      if (!folder.exists()) return QStringLiteral("folder %1 nie istnieje").arg(QDir::toNativeSeparators(folder.filePath()));
      if (!folder.isDir()) return QStringLiteral("%1 nie jest folderem").arg(QDir::toNativeSeparators(folder.filePath()));
      if (QFileInfo(file.fileName()).isDir()) return QStringLiteral("pod tą nazwą jest folder");
      if (!folder.isWritable()) return QStringLiteral("brak uprawnień do zapisu w folderze");
      return QStringLiteral("nie można otworzyć pliku");
    }
    default:
      return QStringLiteral("błąd pliku");
  }
}

}  // namespace platform::report
