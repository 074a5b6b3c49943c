#pragma once
#include <QString>
#include <QStringList>

#include <memory>

// The serial ports of this machine by device path ("/dev/ttyS0", "/dev/ttyUSB0"), in the
// order the system lists them, behind a source that tests replace.
namespace platform::io {

class SerialPortSource {
 public:
  virtual ~SerialPortSource() = default;
  // Fetched afresh on each call.
  virtual QStringList paths() const = 0;
};

// The source used by serialPortPaths; null restores the system's.
void setSerialPortSource(std::shared_ptr<SerialPortSource> source);
QStringList serialPortPaths();

// A port name as the settings may hold it, as the device it opens: "COM3" → "/dev/ttyS2",
// a device path (or anything else) as it is.
QString serialDevicePath(const QString& stored);

}  // namespace platform::io
