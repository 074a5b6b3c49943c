/*
 * Runs a Unix-socket message server and its client over one framing: a 4-byte little-endian
 * length, the body, then a 4-byte reply. start() launches a listener QThread that accepts
 * connections, counts them against the total and per-account limits in the shared State, and hands
 * each duplicated descriptor to a detached worker running serve, which checks credentials, reads
 * the frame, calls the handler and replies. Workers give their counts back under State's mutex and
 * notify changed. The listener waits for them before ending, and stop() waits for the listener.
 */
#include "platform/io/LocalMessageServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <condition_variable>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::io {
namespace {

// Every wait below is cut into slices of this length, so a stop flag, cancel flag or deadline is
// seen within about 100 ms.
constexpr int kSliceMs = 100;

// Reads exactly n bytes unless the peer closes, the deadline passes or stop is asked.
bool readExactly(int fd, qint64 n, QByteArray& out, QDeadlineTimer deadline, const std::atomic<bool>& stop) {
  out.clear();
  char buffer[8192];
  while (out.size() < n) {
    if (deadline.hasExpired() || stop) return false;
    pollfd p{fd, POLLIN, 0};
    // Waits at most one slice, or the time left before the deadline if that is shorter, so the
    // loop re-checks stop and the deadline.
    const int ready = ::poll(&p, 1, int(std::min<qint64>(kSliceMs, std::max<qint64>(deadline.remainingTime(), 0))));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // Never asks for more than remains, so bytes past the n wanted stay in the socket; a
    // 20000-byte body arrives in pieces of at most 8192.
    const ssize_t got = ::recv(fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), n - out.size())), 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    out.append(buffer, got);
  }
  return true;
}

void writeReply(int fd) {
  char reply[4];
  qToLittleEndian<quint32>(1, reply);
  // MSG_NOSIGNAL turns a peer that already left into an error return instead of SIGPIPE; the
  // result is ignored because nothing remains to do with the connection.
  [[maybe_unused]] ssize_t n = ::send(fd, reply, 4, MSG_NOSIGNAL);
}

// The sender closed its end while its message waited: it no longer wants it done.
bool senderGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

thread_local long servedUid = -1;

long peerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? long(cred.uid) : -1;
}

// Root, our own account and members of the group may talk to us.
bool peerAllowed(int fd, long group, QString& who) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    who = QStringLiteral("unknown peer");
    return false;
  }
  who = QStringLiteral("uid %1 gid %2 pid %3").arg(cred.uid).arg(cred.gid).arg(cred.pid);
  if (cred.uid == 0 || cred.uid == ::geteuid()) return true;
  if (group < 0) return false;
  if (cred.gid == gid_t(group)) return true;
  // Supplementary groups: starts with room for 64; on ERANGE the kernel reports the size it needs,
  // and the second call gets that plus one spare entry.
  std::vector<gid_t> groups(64);
  socklen_t size = socklen_t(groups.size() * sizeof(gid_t));
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0 && errno == ERANGE) {
    groups.resize(size / sizeof(gid_t) + 1);
    size = socklen_t(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0) return false;
  }
  groups.resize(size / sizeof(gid_t));
  for (gid_t g : groups)
    if (g == gid_t(group)) return true;
  return false;
}

}  // namespace

struct LocalMessageServer::State {
  std::atomic<bool> stop{false};
  // A QThread, so the listening socket may use Qt's notifiers.
  std::unique_ptr<QThread> thread;
  std::mutex mutex;
  std::condition_variable changed;
  // Connections handed to workers and not yet finished; the listener accepts no more while this is
  // at the limit.
  int serving = 0;
  // Open connections per limited uid; an entry is erased when its count falls to 0.
  std::map<long, int> perAccount;
};

LocalMessageServer::LocalMessageServer() = default;

LocalMessageServer::~LocalMessageServer() { stop(); }

bool LocalMessageServer::start(const QString& name, Handler onMessage, Refusal onRefused, const Options& options) {
  // A server already running in this object is shut down first, so start also restarts.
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
  auto refuse = [onRefused](const QString& why) {
    if (onRefused) onRefused(why);
  };
  // One connection from its first byte to the reply.
  // finished tells that the request is done with, before its reply: a sender sending its
  // next at once must not find this one still counted.
  auto serve = [stopFlag = &state->stop, onMessage, refuse, options](int fd, const std::function<void()>& finished) {
    // A peer whose account cannot be read counts as nobody's: never as root.
    const long uid = peerUid(fd);
    servedUid = uid < 0 ? long(uid_t(-2)) : uid;
    struct Reset {
      ~Reset() { servedUid = -1; }
    } reset;
    QString who;
    if (!options.worldAccess && !peerAllowed(fd, options.group, who)) {
      refuse(QStringLiteral("connection refused: %1 may not use this service").arg(who));
      return;
    }
    // One deadline covers header and body together: the whole message must arrive within
    // readDeadlineMs.
    const QDeadlineTimer deadline(options.readDeadlineMs);
    QByteArray header;
    if (!readExactly(fd, 4, header, deadline, *stopFlag)) {
      // Nothing was sent: no message, but the reply is still offered.
      if (!header.isEmpty()) refuse(QStringLiteral("incomplete message header"));
      else {
        finished();
        writeReply(fd);
      }
      return;
    }
    const quint32 length = qFromLittleEndian<quint32>(header.constData());
    // Checked before the body is read, so a header claiming 200000 bytes is refused without
    // reading any of it.
    if (length > quint32(kMaxLocalMessageBytes)) {
      refuse(QStringLiteral("message of %1 bytes is longer than %2").arg(length).arg(kMaxLocalMessageBytes));
      return;
    }
    QByteArray body;
    if (!readExactly(fd, length, body, deadline, *stopFlag)) {
      refuse(QStringLiteral("message cut short (%1 of %2 bytes)").arg(body.size()).arg(length));
      return;
    }
    // Looked at after the body is in and before the handler runs, so a sender that gave up and
    // closed does not get its message acted on.
    if (senderGone(fd)) {
      refuse(QStringLiteral("the sender gave up before its message was handled"));
      return;
    }
    if (!body.isEmpty() && onMessage) onMessage(body);
    finished();
    writeReply(fd);
  };
  state->thread.reset(QThread::create([state = state.get(), name, options, serve, refuse, &started]() {
    QLocalServer server;
    if (options.worldAccess) server.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(name);
    if (!server.listen(name)) {
      started.set_value(server.errorString().isEmpty() ? QStringLiteral("listen failed") : server.errorString());
      return;
    }
    // Without world access the socket file gets mode 0660 and the option's group when one is set,
    // and 0600 otherwise, so only the owner and that group can connect; peerAllowed checks again
    // per connection.
    if (!options.worldAccess) {
      const QByteArray path = QFile::encodeName(server.fullServerName());
      if ((options.group >= 0 && ::chown(path.constData(), uid_t(-1), gid_t(options.group)) != 0) ||
          ::chmod(path.constData(), options.group >= 0 ? 0660 : 0600) != 0) {
        started.set_value(QStringLiteral("cannot restrict the socket: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
      }
    }
    started.set_value(QString());
    while (!state->stop) {
      {
        std::unique_lock<std::mutex> lock(state->mutex);
        // A limit of 0 or less still serves one at a time. At the limit the loop sleeps until a
        // worker finishes or a slice passes, so stop is still noticed.
        if (state->serving >= std::max(1, options.maxConnections)) {
          state->changed.wait_for(lock, std::chrono::milliseconds(kSliceMs));
          continue;
        }
      }
      if (!server.hasPendingConnections() && !server.waitForNewConnection(kSliceMs)) continue;
      std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
      if (!socket) continue;
      // The worker uses a plain duplicate descriptor, so the QLocalSocket can be dropped at once
      // on the listener thread while the duplicate keeps the connection open.
      const int fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
      socket->abort();
      if (fd < 0) continue;
      const long uid = peerUid(fd);
      // Root and the server's own account are never limited; a uid that cannot be read (-1) is
      // counted as one account of its own.
      const bool limited = options.maxPerAccount > 0 && uid != 0 && uid != long(::geteuid());
      int open = 0;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        // The check and the increments share one lock, so two connections of one account cannot
        // both take the last place: with maxPerAccount 2 and two open, the third sees open 2 and
        // is refused.
        open = limited ? state->perAccount[uid] : 0;
        if (open < options.maxPerAccount || !limited) {
          ++state->serving;
          if (limited) ++state->perAccount[uid];
        }
      }
      if (limited && open >= options.maxPerAccount) {
        // servedUid is set around the refusal so a Refusal callback can call clientUid here on the
        // listener thread too.
        servedUid = uid < 0 ? long(uid_t(-2)) : uid;
        refuse(QStringLiteral("too many requests: uid %1 has %2 open").arg(uid).arg(open));
        servedUid = -1;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        continue;
      }
      std::thread([state, fd, serve, uid, limited] {
        // counted makes the per-account release happen once, whether serve called finished before
        // its reply or it runs after serve returns.
        bool counted = limited;
        auto finished = [&] {
          if (!counted) return;
          counted = false;
          std::lock_guard<std::mutex> lock(state->mutex);
          if (--state->perAccount[uid] <= 0) state->perAccount.erase(uid);
        };
        serve(fd, finished);
        finished();
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        // Told under the lock: once it is let go, the state may be gone.
        std::lock_guard<std::mutex> lock(state->mutex);
        --state->serving;
        state->changed.notify_all();
      }).detach();
    }
    // No new connections are taken; stop is already set, so this waits on changed until every
    // detached worker has decremented serving.
    server.close();
    // A handler that is running is allowed to finish.
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [state] { return state->serving == 0; });
  }));
  state->thread->start();
  // Blocks until the listener reports; started is captured by reference and stays valid because
  // this waits for its value.
  error_ = startedFuture.get();
  if (!error_.isEmpty()) {
    state->thread->wait();
    error_ = QStringLiteral("%1: %2").arg(name, error_);
    return false;
  }
  state_ = std::move(state);
  return true;
}

long LocalMessageServer::clientUid() { return servedUid; }

void LocalMessageServer::stop() {
  if (!state_) return;
  state_->stop = true;
  // Returns only after the listener has seen the flag, closed the socket and waited for all
  // workers, so no handler runs after stop returns.
  if (state_->thread) state_->thread->wait();
  state_.reset();
}

int sendLocalMessage(const QString& name, const QByteArray& message, int connectTimeoutMs, QString* errorText,
                     const std::atomic<bool>* cancel, int replyTimeoutMs) {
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
  // A negative replyTimeoutMs waits without a deadline; only the reply, the server leaving or
  // cancel can end it.
  const QDeadlineTimer replyDeadline = replyTimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                         : QDeadlineTimer(replyTimeoutMs);
  while (reply.size() < 4) {
    if (replyDeadline.hasExpired()) {
      socket.abort();
      return fail(kLocalMessageTimeout, QStringLiteral("no reply within %1 ms").arg(replyTimeoutMs));
    }
    if (socket.bytesAvailable() > 0) {
      reply += socket.read(4 - reply.size());
      continue;
    }
    // cancel is looked at only while no reply bytes are waiting, so a reply that has already
    // arrived wins over a late cancel.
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
