/*
 * Keeps a shared Attachment behind a mutex. open() and create() build the attachment first and
 * swap it in under the lock, then run the after-connect handler. close() only drops this
 * connection's reference.
 */
#include "platform/db/Connection.h"

#include "platform/db/DbError.h"

namespace platform::db {

Connection::Connection(std::shared_ptr<Attachment> attachment) : attachment_(std::move(attachment)) {
  if (attachment_) parameters_ = attachment_->parameters();
}

void Connection::open() {
  if (isConnected()) return;
  auto a = Attachment::open(parameters_);
  {
    // The slow attach runs before the lock is taken, so attachment() callers on other threads are
    // not held up.
    std::lock_guard lock(mutex_);
    attachment_ = std::move(a);
  }
  connected();
}

void Connection::create(const QString& defaultCharset) {
  auto a = Attachment::create(parameters_, defaultCharset);
  {
    std::lock_guard lock(mutex_);
    attachment_ = std::move(a);
  }
  connected();
}

void Connection::connected() {
  if (afterConnect_) afterConnect_(*this);
}

void Connection::close() {
  std::shared_ptr<Attachment> old;
  {
    std::lock_guard lock(mutex_);
    // The old attachment is released after the lock ends, so any detach in its destructor runs
    // without holding mutex_.
    old.swap(attachment_);
  }
}

bool Connection::isConnected() const {
  std::lock_guard lock(mutex_);
  return attachment_ != nullptr;
}

std::shared_ptr<Attachment> Connection::attachment() const {
  std::lock_guard lock(mutex_);
  return attachment_;
}

std::shared_ptr<Attachment> Connection::requireAttachment() const {
  auto a = attachment();
  if (!a) throw DbError::notConnected();
  return a;
}

}  // namespace platform::db
