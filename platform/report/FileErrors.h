#pragma once
#include <QFileDevice>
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
    case QFileDevice::OpenError:
      return QStringLiteral("nie można otworzyć pliku");
    default:
      return QStringLiteral("błąd pliku");
  }
}

}  // namespace platform::report
