/*
 * Builds loopback test endpoints from raw sockets: a listener whose one backlog slot is already
 * taken by its own non-blocking filler connection, so later connects hang, and a port that was
 * bound and then closed, so connects are refused. Both get their port from boundLoopback.
 */
#include "tests/sim/BlackHoleListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

// Binding with sin_port left at zero lets the kernel pick a free port, which getsockname reads
// back into port. Throws if socket, bind or getsockname fails.
int boundLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("bind on loopback");
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

BlackHoleListener::BlackHoleListener() {
  listen_ = boundLoopback(port_);
  // Backlog 0 holds one completed connection; the filler takes it, later SYNs are dropped.
  if (::listen(listen_, 0) != 0) throw std::runtime_error("listen");
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_));
  ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The non-blocking connect finishes in the background; poll waits up to 2000 ms for the socket
  // to turn writable, so the slot is taken before the constructor returns.
  pollfd p{filler_, POLLOUT, 0};
  if (::poll(&p, 1, 2000) != 1) throw std::runtime_error("filler connection");
}

BlackHoleListener::~BlackHoleListener() {
  ::close(filler_);
  ::close(listen_);
}

// The port was free when picked, but nothing reserves it once the socket is closed.
int refusedPort() {
  int port = 0;
  const int fd = boundLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace sim
