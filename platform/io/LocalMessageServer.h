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

// Serves each connection on a thread of its own, several at once.
class LocalMessageServer final {
 public:
  using Handler = std::function<void(const QByteArray& message)>;
  // Told why a connection was dropped without calling the handler.
  using Refusal = std::function<void(const QString& reason)>;

  struct Options {
    // Every account may connect; otherwise only the owner, root and the group below.
    bool worldAccess = true;
    // The group allowed in besides the owner (-1: none); the socket gets mode 0660.
    long group = -1;
    // A client must send its whole message within this time.
    int readDeadlineMs = 2000;
    // Connections served at once; more wait to be accepted.
    int maxConnections = 16;
    // Connections one account may have open at once (0: no limit); one more is refused
    // at once, so a waiting request of one account never keeps another's waiting. Root
    // and the server's own account are not limited.
    int maxPerAccount = 0;
  };

  LocalMessageServer();
  ~LocalMessageServer();
  LocalMessageServer(const LocalMessageServer&) = delete;
  LocalMessageServer& operator=(const LocalMessageServer&) = delete;

  // Listens on name (a bare name lives in the temporary folder, a name with "/" is a
  // path); every account may connect. False with errorString when another server
  // answers there or the socket cannot be made.
  bool start(const QString& name, Handler onMessage, Refusal onRefused = {}) {
    return start(name, std::move(onMessage), std::move(onRefused), Options());
  }
  // Without world access a connecting process is also checked by its credentials:
  // root, the server's own account and members of the group pass, others are refused.
  bool start(const QString& name, Handler onMessage, Refusal onRefused, const Options& options);
  // Stops listening; a handler that is running is allowed to finish first.
  void stop();
  QString errorString() const { return error_; }
  // The account of the client whose message the calling handler (or refusal) serves; -1
  // outside one.
  static long clientUid();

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
// connectTimeoutMs; the reply is awaited until it comes, the server goes away, cancel
// (when given) turns true, or replyTimeoutMs passes (never when negative). Returns one
// of LocalMessageError.
int sendLocalMessage(const QString& name, const QByteArray& message, int connectTimeoutMs,
                     QString* errorText = nullptr, const std::atomic<bool>* cancel = nullptr,
                     int replyTimeoutMs = -1);

}  // namespace platform::io
