/*
 * The port source is a function-local static that starts as the system's own list, built from
 * QSerialPortInfo. setSerialPortSource replaces it, and serialPortPaths asks whatever source is
 * set on each call.
 */
#include "platform/io/SerialPorts.h"

#include "platform/io/SerialLink.h"

#include <QSerialPortInfo>

namespace platform::io {

namespace {

class SystemSerialPorts : public SerialPortSource {
 public:
  QStringList paths() const override {
    QStringList l;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) l << p.systemLocation();
    return l;
  }
};

std::shared_ptr<SerialPortSource>& source() {
  static std::shared_ptr<SerialPortSource> s = std::make_shared<SystemSerialPorts>();
  return s;
}

}  // namespace

void setSerialPortSource(std::shared_ptr<SerialPortSource> s) {
  // Null puts back a fresh system source, so source() never holds null.
  source() = s ? std::move(s) : std::make_shared<SystemSerialPorts>();
}

QStringList serialPortPaths() { return source()->paths(); }

QString serialDevicePath(const QString& stored) { return SerialLink::devicePath(stored.trimmed()); }

}  // namespace platform::io
