#pragma once
// A TCP proxy on a loopback port of the kernel's choice, between a database client and its
// server, that can stall the link (stop forwarding, sockets kept open: the server still
// sees its client alive), cut it, or pass the client's requests on while the server's
// answers are lost and then cut it (a link that fails right after a request went out).

#include "tests/support/LocalServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace testenv {

class StallingProxy {
 public:
  enum class Mode { Forward, Stall, LoseAnswers };

  // Forwards to 127.0.0.1:serverPort. A stall longer than stallLimit ends in a cut, so a
  // client that waits without a bound still comes back (and the test fails instead of hanging).
  explicit StallingProxy(int serverPort, std::chrono::milliseconds stallLimit = std::chrono::seconds(40))
      : serverPort_(serverPort), stallLimit_(stallLimit) {
    listen_ = listenOnLoopback(16, &port_, SOCK_STREAM | SOCK_CLOEXEC);
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_[0] = p[0];
      wake_[1] = p[1];
    }
    thread_ = std::thread([this] { loop(); });
  }
  ~StallingProxy() {
    stop_ = true;
    wake();
    thread_.join();
    for (auto& l : links_) closeLink(l);
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  StallingProxy(const StallingProxy&) = delete;
  StallingProxy& operator=(const StallingProxy&) = delete;

  int port() const { return port_; }
  void setMode(Mode m) {
    {
      std::lock_guard l(m_);
      mode_ = m;
      if (m == Mode::LoseAnswers) lost_ = 0;
      since_ = std::chrono::steady_clock::now();
    }
    wake();
  }
  // Closes every link now; new ones are accepted as before.
  void cut() {
    cutRequested_ = true;
    wake();
  }
  // Bytes of the server's answers lost since LoseAnswers was set.
  long lostBytes() const { return lost_.load(); }

 private:
  struct Link {
    int client = -1;
    int server = -1;
  };

  void wake() {
    const char c = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
  }
  static void closeLink(Link& l) {
    if (l.client >= 0) ::close(l.client);
    if (l.server >= 0) ::close(l.server);
    l.client = l.server = -1;
  }
  static bool sendAll(int fd, const char* p, ssize_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= w;
    }
    return true;
  }
  int connectServer() const {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(serverPort_));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return -1;
    }
    return s;
  }

  void loop() {
    std::vector<char> buffer(65536);
    while (!stop_) {
      Mode mode;
      std::chrono::steady_clock::time_point since;
      {
        std::lock_guard l(m_);
        mode = mode_;
        since = since_;
      }
      const auto now = std::chrono::steady_clock::now();
      const bool overdue = mode == Mode::Stall && now - since > stallLimit_;
      // Answers are lost for a moment, long enough for the server to act on the request.
      const bool lostEnough = mode == Mode::LoseAnswers && lost_ > 0 && now - lostSince_ > std::chrono::milliseconds(500);
      if (cutRequested_.exchange(false) || overdue || lostEnough) {
        for (auto& l : links_) closeLink(l);
        links_.clear();
        if (overdue || lostEnough) setMode(Mode::Forward);
      }
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listen_, POLLIN, 0});
      for (const auto& l : links_) {
        const short ev = mode == Mode::Stall ? 0 : POLLIN;
        fds.push_back({l.client, ev, 0});
        fds.push_back({l.server, ev, 0});
      }
      if (::poll(fds.data(), fds.size(), 100) < 0) continue;
      if (fds[0].revents & POLLIN) {
        char c[64];
        while (::read(wake_[0], c, sizeof c) > 0) {
        }
      }
      {
        // A change of mode during the poll counts from the bytes that arrived with it.
        std::lock_guard l(m_);
        if (mode_ != mode) continue;
      }
      // A link accepted below was not polled yet: it waits for the next round.
      const std::size_t polled = links_.size();
      if (fds[1].revents & POLLIN) {
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          const int s = connectServer();
          if (s < 0)
            ::close(c);
          else
            links_.push_back({c, s});
        }
      }
      for (std::size_t i = 0; i < polled; ++i) {
        Link& l = links_[i];
        const pollfd& pc = fds[2 + 2 * i];
        const pollfd& ps = fds[3 + 2 * i];
        bool dead = false;
        if (pc.revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(l.client, buffer.data(), buffer.size(), 0);
          dead = n <= 0 || !sendAll(l.server, buffer.data(), n);
        }
        if (!dead && (ps.revents & (POLLIN | POLLHUP | POLLERR))) {
          const ssize_t n = ::recv(l.server, buffer.data(), buffer.size(), 0);
          if (n <= 0) {
            dead = true;
          } else if (mode == Mode::LoseAnswers) {
            if (lost_ == 0) lostSince_ = std::chrono::steady_clock::now();
            lost_ += n;
          } else {
            dead = !sendAll(l.client, buffer.data(), n);
          }
        }
        if (dead) closeLink(l);
      }
      std::erase_if(links_, [](const Link& l) { return l.client < 0; });
    }
  }

  int serverPort_;
  std::chrono::milliseconds stallLimit_;
  int listen_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cutRequested_{false};
  std::atomic<long> lost_{0};
  std::chrono::steady_clock::time_point lostSince_;
  std::vector<Link> links_;  // the proxy's thread only
  std::mutex m_;
  Mode mode_ = Mode::Forward;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

}  // namespace testenv
