#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// One message per connection over a local (Unix-domain) socket, standing in for a
// message-mode named pipe. A stream socket keeps no message boundaries, so each message
// travels as a 32-bit little-endian byte count and the bytes; the server answers with
// the 32-bit little-endian integer 1 after its handler has returned, then disconnects.
namespace platform::io {

constexpr int kMaxLocalMessageBytes = 131072;

// Serves one connection at a time on a thread of its own.
class LocalMessageServer final {
 public:
  using Handler = std::function<void(const QByteArray& message)>;
  // Told why a connection was dropped without calling the handler.
  using Refusal = std::function<void(const QString& reason)>;

  LocalMessageServer();
  ~LocalMessageServer();
  LocalMessageServer(const LocalMessageServer&) = delete;
  LocalMessageServer& operator=(const LocalMessageServer&) = delete;

  // Listens on name (a bare name lives in the temporary folder, a name with "/" is a
  // path); every account may connect. False with errorString when another server
  // answers there or the socket cannot be made.
  bool start(const QString& name, Handler onMessage, Refusal onRefused = {});
  // Stops listening; a handler that is running is allowed to finish first.
  void stop();
  QString errorString() const { return error_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  QString error_;
};

// Error codes of sendLocalMessage, named after the pipe errors callers know.
enum LocalMessageError : int {
  kLocalMessageOk = 0,
  kLocalMessageNoServer = 2,      // nobody listens on the name
  kLocalMessageBrokenPipe = 109,  // the server closed before its reply
  kLocalMessageTooLong = 111,     // the message exceeds kMaxLocalMessageBytes
  kLocalMessageTimeout = 121,     // no connection within the time allowed
  kLocalMessageFailed = 31,       // anything else
};

// Connects, sends one message and waits for the reply. Connecting gives up after
// connectTimeoutMs; the reply is awaited until it comes, the server goes away, or
// cancel (when given) turns true. Returns one of LocalMessageError.
int sendLocalMessage(const QString& name, const QByteArray& message, int connectTimeoutMs,
                     QString* errorText = nullptr, const std::atomic<bool>* cancel = nullptr);

}  // namespace platform::io
