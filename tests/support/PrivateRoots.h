#pragma once
#include <QDir>
#include <QFile>
#include <QString>

namespace testenv {

// Points the home, settings, data, runtime, lock, temporary and program folders of this
// process into `r`, so nothing a run writes reaches the user's own. Header-only: the fuzz
// targets use it without the test library.
inline void setPrivateRoots(const QString& r) {
  auto set = [&](const char* name, const QString& sub) {
    const QString p = r + '/' + sub;
    QDir().mkpath(p);
    qputenv(name, p.toLocal8Bit());
  };
  set("HOME", "home");
  set("XDG_CONFIG_HOME", "home/.config");
  set("XDG_DATA_HOME", "home/.local/share");
  set("XDG_CACHE_HOME", "home/.cache");
  set("XDG_RUNTIME_DIR", "runtime");
  QFile::setPermissions(r + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  set("TMPDIR", "tmp");
  set("BRIMAL_LOCK_DIR", "locks");
  set("QNV_RUNTIME_DIR", "run-qnv");
  set("OSTRELIA_PROGRAM_DIR", "program");
  qputenv("BRIMAL_MACHINE_REGISTRY", (r + "/etc/brimal/registry.ini").toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace testenv
