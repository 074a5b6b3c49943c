#include "platform/ui/Display.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform::ui {

bool xServerAnswers(const QByteArray& display) {
  if (display.isEmpty()) return false;
  // libxcb writes a refusing server's reason ("No protocol specified") to fd 2 in English;
  // the caller says it in Polish.
  const int stderr_kopia = ::dup(STDERR_FILENO);
  const int pusty = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (stderr_kopia >= 0 && pusty >= 0) ::dup2(pusty, STDERR_FILENO);
  xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
  const bool odpowiada = c && xcb_connection_has_error(c) == 0;
  if (c) xcb_disconnect(c);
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
