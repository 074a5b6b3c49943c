#pragma once
// Whether a display server answers before the windowing toolkit is started: Qt's desktop
// platforms end the process (SIGABRT, with advice to reinstall) when theirs does not.

#include <QByteArray>

namespace platform::ui {

// An X server answers at `display` (as DISPLAY names it, e.g. ":0" or "localhost:10.0") and
// lets this user in, within a few seconds. The server's own refusal text is kept off the
// standard error.
bool xServerAnswers(const QByteArray& display);

// A Wayland compositor listens at `name` (as WAYLAND_DISPLAY names it: a socket in
// XDG_RUNTIME_DIR, or an absolute path).
bool waylandAnswers(const QByteArray& name);

}  // namespace platform::ui
