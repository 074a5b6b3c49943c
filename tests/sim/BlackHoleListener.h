#pragma once

namespace sim {

// A loopback port whose accept queue is already full, so a further connection is never
// answered: the client waits as it would for a printer that is switched off.
class BlackHoleListener {
 public:
  BlackHoleListener();
  ~BlackHoleListener();
  BlackHoleListener(const BlackHoleListener&) = delete;
  BlackHoleListener& operator=(const BlackHoleListener&) = delete;
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// A loopback port on which nobody listens: a connection is refused at once.
int refusedPort();

}  // namespace sim
