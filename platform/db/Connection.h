#pragma once
#include "platform/db/Attachment.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::db {

// A database connection as the program's components see it: its parameters, open or
// closed, and the attachment it works on. A connection made from another one's attachment
// shares that physical attachment instead of opening a second one.
class Connection final {
 public:
  Connection() = default;
  explicit Connection(ConnectionParameters parameters) : parameters_(std::move(parameters)) {}
  // Shares an existing attachment (another thread's connection, a printout's connection).
  explicit Connection(std::shared_ptr<Attachment> attachment);
  ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ConnectionParameters& parameters() { return parameters_; }
  const ConnectionParameters& parameters() const { return parameters_; }

  // Called after every successful open().
  void setAfterConnect(std::function<void(Connection&)> handler) { afterConnect_ = std::move(handler); }

  // Attaches with the parameters (nothing when already open).
  void open();
  // Creates the database with the parameters and keeps the new attachment open.
  void create(const QString& defaultCharset = QStringLiteral("WIN1250"));
  // Lets go of the attachment; it is detached when no other connection shares it.
  void close();
  bool isConnected() const;

  // The attachment; null when closed.
  std::shared_ptr<Attachment> attachment() const;
  // The attachment, or DbError when closed.
  std::shared_ptr<Attachment> requireAttachment() const;

 private:
  void connected();

  ConnectionParameters parameters_;
  std::function<void(Connection&)> afterConnect_;
  mutable std::mutex mutex_;
  std::shared_ptr<Attachment> attachment_;
};

}  // namespace platform::db
