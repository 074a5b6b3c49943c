#pragma once
// A card reader's serial port read as frames: bytes are gathered until an ETX byte (0x03)
// or a short pause on the line, then handed over as one frame.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSerialPort;

namespace platform::io {

class SerialFrameReader : public QObject {
  Q_OBJECT

 public:
  static constexpr char kEtx = 0x03;
  // Silence after the last byte that ends a frame without ETX (nominal, before the time scale).
  static constexpr int kGapMs = 50;

  explicit SerialFrameReader(QObject* parent = nullptr);
  ~SerialFrameReader() override;

  // Opens the port ("COMn" maps to "/dev/ttyS(n-1)", a device path stays) at 8N1 without
  // flow control; false when it cannot be opened.
  bool open(const QString& portName, int baud);
  bool isOpen() const;
  void close();

 signals:
  void frameReceived(const QByteArray& frame);

 private:
  void readSome();
  void endFrame();

  QSerialPort* port_;
  QTimer gap_;
  QByteArray pending_;
};

}  // namespace platform::io
