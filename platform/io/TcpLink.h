#pragma once
#include <QByteArray>
#include <QString>

namespace platform::io {

// A blocking TCP client for device links, used from one thread. Reads are buffered, so
// bytes that arrive together are handed out one at a time; whatever is left waits for
// the next read or is thrown away by discardInput().
class TcpLink final {
 public:
  TcpLink() = default;
  ~TcpLink();
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  // Connects within timeoutMs (an unreachable host must not hold the caller for minutes).
  // Ports outside 1..65535 fail without trying.
  bool connect(const QString& host, int port, int timeoutMs);
  // True while the socket is open and the peer has neither closed it nor failed.
  bool isConnected();
  void close();

  // Drops every byte received so far; false when the link turned out to be closed.
  bool discardInput();
  // Writes everything within timeoutMs or fails; a peer that has gone yields false, never
  // a signal. `handed` (when given) tells how many bytes the socket took, also on failure.
  // A write given up on part-way resets the connection, so its rest never follows.
  bool write(const QByteArray& bytes, int timeoutMs, qsizetype* handed = nullptr);
  // 1: a byte was stored; 0: none arrived within timeoutMs; -1: closed or failed.
  int readByte(quint8& byte, int timeoutMs);

 private:
  // Receives what is waiting; false when the peer closed or the socket failed.
  bool fill(bool wait, int timeoutMs);
  void markDead();
  // Closes at once, dropping what the socket still holds to send.
  void reset();

  // At most this much is taken from the socket ahead of the reader.
  static constexpr qsizetype kMaxBuffered = 65536;
  int fd_ = -1;
  bool dead_ = false;
  QByteArray buffer_;
};

}  // namespace platform::io
