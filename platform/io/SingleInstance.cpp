#include "platform/io/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>

namespace platform::io {

// The socket lives beside the lock and has the same scope: a user's copy never answers,
// nor blocks, another user's start.
SingleInstance::SingleInstance(const QString& lockName, const QString& socketName)
    : lock_(lockName),
      socketName_(socketName.contains('/') ? socketName : NamedLock::fileFor(socketName, QStringLiteral(".sock"))) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->stop();
}

bool SingleInstance::acquire(int timeoutMs) {
  bool existed = false;
  // A start never waits without end, whoever holds the file.
  const QDeadlineTimer deadline(timeoutMs);
  if (!lock_.create(&existed, [&deadline] { return deadline.hasExpired(); })) {
    error_ = lock_.errorString();
    return false;
  }
  if (existed) {
    // Another copy holds the name: do not keep it alive after that copy ends.
    lock_.close();
    return false;
  }
  return true;
}

bool SingleInstance::listen(std::function<void()> onActivate) {
  if (!lock_.isCreated()) return false;
  // The handler runs on the server's thread; the window work belongs to ours.
  QObject* receiver = QCoreApplication::instance();
  QPointer<QObject> guard(receiver);
  auto handler = [guard, onActivate = std::move(onActivate)](const QByteArray& message) {
    if (message.trimmed() != kActivateMessage || !guard) return;
    QMetaObject::invokeMethod(guard.data(), onActivate, Qt::QueuedConnection);
  };
  server_ = std::make_unique<LocalMessageServer>();
  // Only this account (and root) may bring its window to the front.
  LocalMessageServer::Options options;
  options.worldAccess = false;
  if (!server_->start(socketName_, handler, {}, options)) {
    error_ = server_->errorString();
    server_.reset();
    return false;
  }
  return true;
}

bool SingleInstance::activateRunning(int timeoutMs) const {
  return sendLocalMessage(socketName_, QByteArray(kActivateMessage), timeoutMs) == kLocalMessageOk;
}

}  // namespace platform::io
