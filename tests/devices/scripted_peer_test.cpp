// The scripted peer the terminal simulators stand on: it must hold to its script and
// report every expectation it did not meet, or a simulator would pass anything.

#include "tests/sim/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using sim::PeerScript;
using sim::ScriptedPeer;

namespace {

// Messages end with a newline.
qsizetype linie(const QByteArray& p) {
  const qsizetype i = p.indexOf('\n');
  return i < 0 ? 0 : i + 1;
}

class Klient {
 public:
  explicit Klient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Klient() { ::close(fd_); }
  bool ok() const { return ok_; }
  void wyslij(const QByteArray& b) { ::send(fd_, b.constData(), static_cast<size_t>(b.size()), MSG_NOSIGNAL); }
  // What comes within ms; "<EOF>" appended when the peer closed.
  QByteArray czytaj(int ms) {
    QByteArray out;
    const auto koniec = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto zostalo =
          std::chrono::duration_cast<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now()).count();
      if (zostalo <= 0) return out;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(zostalo)) <= 0) return out;
      char buf[256];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out + "<EOF>";
      out.append(buf, static_cast<qsizetype>(n));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace

TEST(ScriptedPeer, PlaysItsScriptAndRecordsWhatItHeard) {
  ScriptedPeer peer(linie, 0.1);
  PeerScript s;
  s.expect("hello\n").send("hi\n").expect("pay\n").delay(3000).send("done\n").close();
  peer.play(s);
  Klient k(peer.port());
  ASSERT_TRUE(k.ok());
  k.wyslij("hello\n");
  EXPECT_EQ(k.czytaj(200), "hi\n");
  k.wyslij("pay\n");
  // Held back by the delay (300 ms real), then the line is closed.
  EXPECT_EQ(k.czytaj(150), "");
  EXPECT_EQ(k.czytaj(2000), "done\n<EOF>");
  EXPECT_TRUE(peer.waitPlayed(2000));
  EXPECT_TRUE(peer.failures().isEmpty());
  ASSERT_EQ(peer.heard().size(), 2);
  EXPECT_EQ(peer.heard()[1].message, "pay\n");
  EXPECT_EQ(peer.heard()[1].connection, 1);
}

TEST(ScriptedPeer, ReportsAWrongMessageAndAClientThatLeft) {
  ScriptedPeer peer(linie, 0.1);
  PeerScript zly;
  zly.expect("hello\n").send("never\n");
  PeerScript porzucony;
  porzucony.expect("first\n").expect("second\n");
  peer.play(zly);
  peer.play(porzucony);
  {
    Klient k(peer.port());
    k.wyslij("HELLO\n");
    // The script stops at the failure: nothing is sent.
    EXPECT_EQ(k.czytaj(200), "");
  }
  {
    Klient k(peer.port());
    k.wyslij("first\n");
  }
  EXPECT_TRUE(peer.waitPlayed(3000));
  EXPECT_EQ(peer.failures(), (QStringList{"expected 68 65 6c 6c 6f 0a, got HELLO\n",
                                          "expected 73 65 63 6f 6e 64 0a, but the line was closed"}));
  EXPECT_EQ(peer.connections(), 2);
}
