#include "platform/ui/Display.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform::ui {

bool xServerAnswers(const QByteArray& display) {
  // A server at work sends its set-up reply at once, even a forwarded one over a slow link.
  constexpr std::chrono::seconds limit(5);
  if (display.isEmpty()) return false;
  // xcb_connect() blocks for ever on a server that takes the connection and never sends its
  // set-up reply (a frozen server, a stalled forwarded display): it runs on a thread of its
  // own, left behind when the limit passes; the program ends soon after anyway.
  struct Attempt {
    std::mutex guard;
    std::condition_variable done;
    std::optional<bool> answered;
  };
  auto attempt = std::make_shared<Attempt>();
  // libxcb writes a refusing server's reason ("No protocol specified") to fd 2 in English;
  // the caller says it in Polish.
  const int stderr_kopia = ::dup(STDERR_FILENO);
  const int pusty = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (stderr_kopia >= 0 && pusty >= 0) ::dup2(pusty, STDERR_FILENO);
  std::thread([attempt, display] {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool odpowiada = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    std::lock_guard lock(attempt->guard);
    attempt->answered = odpowiada;
    attempt->done.notify_all();
  }).detach();
  bool odpowiada = false;
  {
    std::unique_lock lock(attempt->guard);
    attempt->done.wait_for(lock, limit, [&] { return attempt->answered.has_value(); });
    odpowiada = attempt->answered.value_or(false);
  }
  if (stderr_kopia >= 0 && pusty >= 0) ::dup2(stderr_kopia, STDERR_FILENO);
  if (pusty >= 0) ::close(pusty);
  if (stderr_kopia >= 0) ::close(stderr_kopia);
  return odpowiada;
}

bool waylandAnswers(const QByteArray& name) {
  if (name.isEmpty()) return false;
  QByteArray sciezka = name;
  if (!name.startsWith('/')) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    sciezka = runtime + '/' + name;
  }
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  if (size_t(sciezka.size()) >= sizeof adres.sun_path) return false;
  std::memcpy(adres.sun_path, sciezka.constData(), size_t(sciezka.size()));
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool odpowiada = ::connect(s, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) == 0;
  ::close(s);
  return odpowiada;
}

}  // namespace platform::ui
