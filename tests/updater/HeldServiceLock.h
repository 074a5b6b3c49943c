#pragma once
// The service's lock held as the running service holds it, for tests that need the
// service to look as if it ran.

#include "updater/qnvcommon/Pipes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace updtest {

class HeldServiceLock {
 public:
  // True once held.
  bool hold() {
    QDir().mkpath(QFileInfo(QNVServiceLockFile()).absolutePath());
    fd_ = ::open(QFile::encodeName(QNVServiceLockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  // As the service stops: the file goes, then the lock.
  void release() {
    if (fd_ < 0) return;
    ::unlink(QFile::encodeName(QNVServiceLockFile()).constData());
    ::close(fd_);
    fd_ = -1;
  }
  ~HeldServiceLock() { release(); }

 private:
  int fd_ = -1;
};

}  // namespace updtest
