#pragma once
// Servers a test starts on loopback (Python's HTTP server, an SMTP sink, a silent socket)
// and stops by process id when it goes out of scope.

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace testenv {

// A socket listening on loopback at a port the kernel chose (stored in *port).
inline int listenOnLoopback(int backlog, int* port, int type = SOCK_STREAM) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback port nobody listens on at the moment of the call, and that no other test
// process was given while it lives. Between closing the probe and the server binding the
// port, the kernel may hand the same port to a test running beside this one; its server
// then fails to bind, the port still answers, and the test talks to the other test's
// server. A lock file per port, held until the process ends, keeps the ports apart.
inline int freePort() {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    const int port = ntohs(a.sin_port);
    if (attempt >= 50) return port;
    const std::string name = "/tmp/.pos-test-port-" + std::to_string(port);
    // Opened for reading first: /tmp refuses O_CREAT on another account's file.
    int lock = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0 && errno == ENOENT) {
      lock = ::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (lock >= 0) ::fchmod(lock, 0644);
    }
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return port;  // kept open: released when the process ends
    ::close(lock);
  }
}

inline bool acceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class LocalServer {
 public:
  LocalServer(const QStringList& pythonArguments, int port) : port_(port) {
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral("/usr/bin/python3"), pythonArguments);
    process_.waitForStarted(5000);
    for (int i = 0; i < 500 && process_.state() == QProcess::Running && !acceptsConnections(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~LocalServer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();  // SIGKILL to the process this object started
      process_.waitForFinished(5000);
    }
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  bool running() const { return process_.state() == QProcess::Running && acceptsConnections(port_); }
  int port() const { return port_; }

 private:
  QProcess process_;
  int port_;
};

// Serves the files of folder over HTTP on 127.0.0.1.
inline std::unique_ptr<LocalServer> startHttpServer(const QString& folder) {
  const int port = freePort();
  return std::make_unique<LocalServer>(
      QStringList{"-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, QString::number(port)}, port);
}

// Accepts every mail and stores it in the Maildir folder (new mails in maildir/new).
inline std::unique_ptr<LocalServer> startSmtpSink(const QString& maildir) {
  const int port = freePort();
  return std::make_unique<LocalServer>(
      QStringList{"-m", "aiosmtpd", "-n", "-l", QStringLiteral("127.0.0.1:%1").arg(port), "-c",
                  "aiosmtpd.handlers.Mailbox", maildir},
      port);
}

// Listens on loopback but never accepts or answers: a server that hangs.
class SilentServer {
 public:
  SilentServer() { fd_ = listenOnLoopback(8, &port_); }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testenv
