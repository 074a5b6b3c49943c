#pragma once
#include "devices/otoczenie.h"

#include <QStringList>
#include <QMap>
#include <QPair>
#include <memory>
#include <mutex>

namespace sim {

// Document locks of several workstations in one process, behaving as the database lock
// does: a (name, document) pair has one holder; a second taker retries every 200 ms
// (nominal) until its wait is over, then fails and can tell who holds the lock. Every
// lock object of a workstation also records taking and releasing in a shared journal.
class FakeLockTable : public std::enable_shared_from_this<FakeLockTable> {
 public:
  static std::shared_ptr<FakeLockTable> create();

  // A lock factory for the drivers of one workstation (empty texts: unknown holder).
  devices::TUtworzBlokade workstation(const QString& computer, const QString& operatorName);
  // Sets the drivers' lock hook to that workstation.
  void use(const QString& computer, const QString& operatorName);

  bool isHeld(const QString& name, int document) const;
  // "take NAME ID by COMPUTER op OPERATOR", "refused ...", "release ..." in order.
  QStringList journal() const;
  // Called while a lock object releases its locks (before they are gone).
  std::function<void()> onRelease;

 private:
  friend class FakeDocumentLock;
  struct Holder {
    const void* owner;
    QString computer;
    QString operatorName;
  };
  mutable std::mutex m_;
  QMap<QPair<QString, int>, Holder> held_;
  QStringList journal_;
};

// Resets the drivers' lock, message and operator hooks when a test ends.
class DeviceHooksReset {
 public:
  DeviceHooksReset() = default;
  ~DeviceHooksReset();
};

// Collects the messages the drivers show, for the life of the object.
class CapturedMessages {
 public:
  CapturedMessages();
  ~CapturedMessages();
  QStringList all() const;

 private:
  std::shared_ptr<QStringList> messages_;
};

}  // namespace sim
