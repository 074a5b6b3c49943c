#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <termios.h>

namespace platform::io {

// A serial port in raw mode (termios), used from one thread. Settings come as stored on
// Windows: the flow-control flags are bits of the device-control block's flag word and
// parity is 0 none, 1 odd, 2 even; data bits 8, one stop bit.
class SerialLink final {
 public:
  // Flag bits of the Windows device-control block that have a termios meaning.
  static constexpr int kOutxCtsFlow = 0x0004;
  static constexpr int kOutX = 0x0100;
  static constexpr int kInX = 0x0200;
  // The start and stop characters of XON/XOFF flow control.
  static constexpr char kXon = 0x11;
  static constexpr char kXoff = 0x13;

  SerialLink() = default;
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // "COM1" → "/dev/ttyS0"; any other name (a device path) stays as it is.
  static QString devicePath(const QString& portName);
  // The raw-mode settings for a baud rate, flags and parity; nullopt for a rate the
  // system has no constant for.
  static std::optional<termios> makeTermios(int baud, int flowFlags, int parity);
  // Worst-case time in ms to shift `bytes` out at `baud` (8 data bits, parity, stop bit).
  static int transmitMs(qsizetype bytes, int baud, int parity);

  bool open(const QString& portName, int baud, int flowFlags, int parity);
  bool isOpen() const { return fd_ >= 0 && !dead_; }
  void close();
  // Clears the modem lines; ports without them (a pseudo-terminal) ignore it.
  void setModemLines(bool rts, bool dtr);

  // Throws away what the system has received and not yet read.
  void clearInput();
  // Hands the bytes to the system's output queue within timeoutMs. `handed` (when given)
  // tells how many were taken, also when the write fails: those may still reach the device.
  bool write(const QByteArray& bytes, int timeoutMs, qsizetype* handed = nullptr);
  // True while bytes are still waiting in the output queue.
  bool sendInProgress() const;
  // Throws away what is still waiting in the output queue, so a send given up on never
  // reaches the device later (when the device lets the line go again).
  void discardOutput();
  // What has arrived so far without waiting; empty when nothing (check isOpen() for a
  // failure).
  QByteArray readAvailable();
  // Waits up to timeoutMs for input; false on time-out or failure.
  bool waitReadable(int timeoutMs);

  int baud() const { return baud_; }
  int parity() const { return parity_; }

 private:
  int fd_ = -1;
  bool dead_ = false;
  int baud_ = 0;
  int parity_ = 0;
};

}  // namespace platform::io
