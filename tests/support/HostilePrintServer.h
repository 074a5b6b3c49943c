#pragma once
// A print server that misbehaves, on a free loopback port, named to every client of this
// process through CUPS_SERVER; and a watch on how long the screen's thread went unserved.

#include "platform/report/CupsBackend.h"
#include "tests/support/LocalServer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cups/cups.h>
#include <string>
#include <thread>
#include <vector>

namespace testenv {

class HostilePrintServer {
 public:
  enum class Mode {
    Slow,                // answers a byte at a time, each well inside the wait for a part of an answer
    Never,               // reads the request and never answers
    Garbage,             // answers with bytes that are no answer
    ClosesMidAnswer,     // starts a proper answer and closes the connection
    AcceptsNeverAnswers,  // the connection is taken by the kernel; nobody ever reads it
    Endless              // a proper answer whose queues never end, as fast as the line takes them
  };

  explicit HostilePrintServer(Mode mode) : mode_(mode) {
    fd_ = listenOnLoopback(16, &port_);
    if (mode_ != Mode::AcceptsNeverAnswers) thread_ = std::thread([this] { serve(); });
    const std::string server = "127.0.0.1:" + std::to_string(port_);
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(server.c_str());
  }
  ~HostilePrintServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : clients_) ::close(c);
    ::close(fd_);
    // A later server may take the port: it starts with nothing learned of this one.
    platform::report::CupsBackend::forgetServer(QStringLiteral("127.0.0.1:%1").arg(port_));
  }
  HostilePrintServer(const HostilePrintServer&) = delete;
  HostilePrintServer& operator=(const HostilePrintServer&) = delete;
  // Connections taken so far.
  int accepted() const { return accepted_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      clients_.push_back(c);
      ++accepted_;
      answer(c);
    }
  }

  // Reads what the client sends for a moment, then plays the mode.
  void answer(int c) {
    char buffer[8192];
    pollfd p{c, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0 && ::recv(c, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 4000\r\n\r\n";
    switch (mode_) {
      case Mode::Slow:
        // One byte each 150 ms, on and on, until the client hangs up.
        for (size_t i = 0; !stop_; ++i) {
          const char b = head[i % head.size()];
          if (::send(c, &b, 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        break;
      case Mode::Garbage: {
        std::string junk(4096, '\0');
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919 + 13) & 0xff);
        ::send(c, junk.data(), junk.size(), MSG_NOSIGNAL);
        break;
      }
      case Mode::ClosesMidAnswer: {
        const std::string part = head + std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x01\x47", 10);
        ::send(c, part.data(), part.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_RDWR);
        break;
      }
      case Mode::Endless:
        endless(c);
        break;
      case Mode::Never:
      case Mode::AcceptsNeverAnswers:
        break;
    }
  }

  // A chunked IPP answer: its header, then one printer group after another until the client
  // hangs up.
  void endless(int c) {
    auto attribute = [](std::string& to, char tag, const std::string& name, const std::string& value) {
      to += tag;
      to += char(name.size() >> 8);
      to += char(name.size() & 0xff);
      to += name;
      to += char(value.size() >> 8);
      to += char(value.size() & 0xff);
      to += value;
    };
    std::string body("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
    attribute(body, '\x47', "attributes-charset", "utf-8");
    attribute(body, '\x48', "attributes-natural-language", "en");
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n";
    auto chunk = [](const std::string& data) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      return size + data + "\r\n";
    };
    std::string out = head + chunk(body);
    for (long i = 0; !stop_; ++i) {
      std::string groups;
      while (groups.size() < 60000) {
        groups += '\x04';
        attribute(groups, '\x42', "printer-name", "kuchnia-" + std::to_string(i++));
        attribute(groups, '\x41', "printer-info", std::string(200, 'K'));
      }
      out += chunk(groups);
      if (!sendAll(c, out)) return;
      out.clear();
    }
  }

  // False once the client is gone; never blocks past a stop.
  bool sendAll(int c, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      if (stop_) return false;
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    return true;
  }

  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> clients_;
};

// The longest time the screen's thread went without serving its timers while it lived.
class ScreenWatch {
 public:
  ScreenWatch() {
    since_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart());
    });
    timer_.start();
  }
  qint64 longestGapMs() {
    longest_ = std::max(longest_, since_.elapsed());
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

}  // namespace testenv
