#pragma once
// A card reader's serial port read as frames. A frame that starts with STX (0x02) ends at
// its ETX (0x03), or after a long silence when the ETX was lost; any other frame ends after
// a short silence on the line (the readers that send bare codes or binary card numbers,
// where 0x03 is an ordinary byte). A frame also ends at kMaxFrame bytes, so a line that
// never falls silent cannot grow one forever. Cards read while the port was closed are
// not handed over when it opens.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSerialPort;

namespace platform::io {

class SerialFrameReader : public QObject {
  Q_OBJECT

 public:
  static constexpr char kStx = 0x02;
  static constexpr char kEtx = 0x03;
  // Silence after the last byte that ends a frame (nominal, before the time scale); at a
  // low speed at least 20 byte times.
  static constexpr int kGapMs = 50;
  // Silence that gives up waiting for the ETX of a frame begun with STX.
  static constexpr int kFramedGapMs = 1000;
  static constexpr int kMaxFrame = 256;

  explicit SerialFrameReader(QObject* parent = nullptr);
  ~SerialFrameReader() override;

  // Opens the port ("COMn" maps to "/dev/ttyS(n-1)", a device path stays) at 8N1 without
  // flow control; false when it cannot be opened.
  bool open(const QString& portName, int baud);
  bool isOpen() const;
  // Closes the port and drops a frame not yet complete; safe to call when closed.
  void close();

  // The silence that ends a frame at a speed, in nominal milliseconds.
  static int gapFor(int baud);

  // Bytes as they came off the line; public so the framing can be driven without a port.
  void feed(const QByteArray& bytes);

 signals:
  void frameReceived(const QByteArray& frame);

 private:
  void readSome();
  void endFrame();

  QSerialPort* port_;
  QTimer gap_;
  QByteArray pending_;
  int gapMs_ = kGapMs;
};

}  // namespace platform::io
