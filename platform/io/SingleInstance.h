#pragma once
#include "platform/io/LocalMessageServer.h"
#include "platform/io/NamedLock.h"

#include <QString>
#include <functional>
#include <memory>

// One running copy of a program: the first copy holds a named lock for its whole life and
// listens on a local socket; a later copy finds the lock taken, asks the first one over
// the socket to come to the front, and ends. The kernel drops the lock with a copy that
// dies, so a crashed copy never blocks the next start.
namespace platform::io {

class SingleInstance final {
 public:
  // lockName: the named lock; socketName: the local socket of the running copy (a name is
  // scoped as a lock name is: "Local\\" for one per logon).
  SingleInstance(const QString& lockName, const QString& socketName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this is the only copy (the lock is now held); false when another copy holds
  // it, or when the lock cannot be made or not within timeoutMs (errorString says why).
  bool acquire(int timeoutMs = 5000);
  // Starts answering later copies; onActivate runs on the thread that called listen (it
  // needs a running event loop there). Only after a successful acquire.
  bool listen(std::function<void()> onActivate);
  // From a later copy: asks the running copy to come to the front. Every failure is
  // ignored; gives up after timeoutMs.
  bool activateRunning(int timeoutMs = 1000) const;

  QString errorString() const { return error_; }

  static constexpr const char* kActivateMessage = "ACTIVATE";

 private:
  NamedLock lock_;
  QString socketName_;
  std::unique_ptr<LocalMessageServer> server_;
  QString error_;
};

}  // namespace platform::io
