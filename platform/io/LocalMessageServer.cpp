#include "platform/io/LocalMessageServer.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <future>
#include <mutex>

namespace platform::io {
namespace {

constexpr int kSliceMs = 100;
// A client that connected must send its whole message within this time.
constexpr int kReadDeadlineMs = 10000;

// Reads exactly n bytes unless the peer closes, the deadline passes or stop is asked.
bool readExactly(QLocalSocket& s, qint64 n, QByteArray& out, QDeadlineTimer deadline,
                 const std::atomic<bool>& stop) {
  out.clear();
  while (out.size() < n) {
    if (s.bytesAvailable() > 0) {
      out += s.read(n - out.size());
      continue;
    }
    if (s.state() != QLocalSocket::ConnectedState || deadline.hasExpired() || stop) return false;
    s.waitForReadyRead(kSliceMs);
  }
  return true;
}

void writeReply(QLocalSocket& s) {
  char reply[4];
  qToLittleEndian<quint32>(1, reply);
  if (s.state() == QLocalSocket::ConnectedState) {
    s.write(reply, 4);
    s.waitForBytesWritten(1000);
  }
}

}  // namespace

struct LocalMessageServer::State {
  std::atomic<bool> stop{false};
  // A QThread, so the sockets made on it may use Qt's notifiers.
  std::unique_ptr<QThread> thread;
};

LocalMessageServer::LocalMessageServer() = default;

LocalMessageServer::~LocalMessageServer() { stop(); }

bool LocalMessageServer::start(const QString& name, Handler onMessage, Refusal onRefused) {
  stop();
  {
    // A live server on the name keeps it; a stale socket file left by a dead one goes.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(200)) {
      probe.abort();
      error_ = QStringLiteral("%1: another server is listening").arg(name);
      return false;
    }
  }
  auto state = std::make_shared<State>();
  std::promise<QString> started;
  auto startedFuture = started.get_future();
  state->thread.reset(QThread::create([state = state.get(), name, onMessage, onRefused, &started]() {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(name);
    if (!server.listen(name)) {
      started.set_value(server.errorString().isEmpty() ? QStringLiteral("listen failed") : server.errorString());
      return;
    }
    started.set_value(QString());
    auto refuse = [&](const QString& why) {
      if (onRefused) onRefused(why);
    };
    while (!state->stop) {
      if (!server.hasPendingConnections() && !server.waitForNewConnection(kSliceMs)) continue;
      std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
      if (!socket) continue;
      const QDeadlineTimer deadline(kReadDeadlineMs);
      QByteArray header;
      if (!readExactly(*socket, 4, header, deadline, state->stop)) {
        // Nothing was sent: no message, but the reply is still offered.
        if (!header.isEmpty()) refuse(QStringLiteral("incomplete message header"));
        else writeReply(*socket);
        socket->abort();
        continue;
      }
      const quint32 length = qFromLittleEndian<quint32>(header.constData());
      if (length > quint32(kMaxLocalMessageBytes)) {
        refuse(QStringLiteral("message of %1 bytes is longer than %2").arg(length).arg(kMaxLocalMessageBytes));
        socket->abort();
        continue;
      }
      QByteArray body;
      if (!readExactly(*socket, length, body, deadline, state->stop)) {
        refuse(QStringLiteral("message cut short (%1 of %2 bytes)").arg(body.size()).arg(length));
        socket->abort();
        continue;
      }
      if (!body.isEmpty() && onMessage) onMessage(body);
      writeReply(*socket);
      socket->disconnectFromServer();
      if (socket->state() != QLocalSocket::UnconnectedState) socket->waitForDisconnected(200);
    }
    server.close();
  }));
  state->thread->start();
  error_ = startedFuture.get();
  if (!error_.isEmpty()) {
    state->thread->wait();
    error_ = QStringLiteral("%1: %2").arg(name, error_);
    return false;
  }
  state_ = std::move(state);
  return true;
}

void LocalMessageServer::stop() {
  if (!state_) return;
  state_->stop = true;
  if (state_->thread) state_->thread->wait();
  state_.reset();
}

int sendLocalMessage(const QString& name, const QByteArray& message, int connectTimeoutMs, QString* errorText,
                     const std::atomic<bool>* cancel) {
  auto fail = [&](int code, const QString& text) {
    if (errorText) *errorText = text;
    return code;
  };
  if (message.size() > kMaxLocalMessageBytes)
    return fail(kLocalMessageTooLong, QStringLiteral("message longer than %1 bytes").arg(kMaxLocalMessageBytes));
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(connectTimeoutMs)) {
    switch (socket.error()) {
      case QLocalSocket::ServerNotFoundError:
      case QLocalSocket::ConnectionRefusedError:
        return fail(kLocalMessageNoServer, socket.errorString());
      case QLocalSocket::SocketTimeoutError:
        return fail(kLocalMessageTimeout, socket.errorString());
      default:
        return fail(kLocalMessageFailed, socket.errorString());
    }
  }
  char header[4];
  qToLittleEndian<quint32>(quint32(message.size()), header);
  socket.write(header, 4);
  socket.write(message);
  while (socket.bytesToWrite() > 0) {
    if (socket.state() != QLocalSocket::ConnectedState) return fail(kLocalMessageBrokenPipe, socket.errorString());
    socket.waitForBytesWritten(kSliceMs);
  }
  QByteArray reply;
  while (reply.size() < 4) {
    if (socket.bytesAvailable() > 0) {
      reply += socket.read(4 - reply.size());
      continue;
    }
    if (cancel && *cancel) {
      socket.abort();
      return fail(kLocalMessageFailed, QStringLiteral("cancelled"));
    }
    if (socket.state() != QLocalSocket::ConnectedState)
      return fail(kLocalMessageBrokenPipe, QStringLiteral("the server closed the connection before replying"));
    socket.waitForReadyRead(kSliceMs);
  }
  socket.disconnectFromServer();
  return kLocalMessageOk;
}

}  // namespace platform::io
