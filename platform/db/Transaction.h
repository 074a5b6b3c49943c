#pragma once
#include "platform/db/Attachment.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace platform::db {

class Connection;
class Transaction;

// Statements this process has sent to the server for execution (a statement's execute or
// cursor open, a savepoint, an immediate statement); for measuring how chatty work is.
std::uint64_t statementsSent();
// Statements this process has had the server prepare (a statement's prepare, and each
// immediate statement, which the server prepares anew every time); a statement taken from
// its attachment's store is not prepared again.
std::uint64_t statementsPrepared();
// Runs before every statement and every commit (its argument true) this process sends
// (empty: nothing), not again while it runs; tests make a connection or a commit fail at a
// chosen point with it.
void setBeforeSendHook(std::function<void(bool commit)> hook);

// What a transaction does when it is freed while still active.
enum class EndAction { Rollback, Commit };

// The parameters of a transaction, in the order given; builds the parameter block.
class TransactionOptions final {
 public:
  TransactionOptions& read() { return add(kRead); }
  TransactionOptions& write() { return add(kWrite); }
  TransactionOptions& readCommitted() { return add(kReadCommitted); }
  TransactionOptions& recVersion() { return add(kRecVersion); }
  TransactionOptions& noRecVersion() { return add(kNoRecVersion); }
  TransactionOptions& concurrency() { return add(kConcurrency); }
  TransactionOptions& consistency() { return add(kConsistency); }
  TransactionOptions& wait() { return add(kWait); }
  TransactionOptions& nowait() { return add(kNowait); }
  TransactionOptions& defaultAction(EndAction action) {
    defaultAction_ = action;
    return *this;
  }

  // Parameter tags (isc_tpb_*), in order; empty means the server's defaults.
  const std::vector<unsigned char>& tags() const { return tags_; }
  EndAction defaultAction() const { return defaultAction_; }

 private:
  // Values of the isc_tpb_* tags, so this header needs no Firebird include.
  static constexpr unsigned char kConsistency = 1, kConcurrency = 2, kWait = 6, kNowait = 7, kRead = 8, kWrite = 9,
                                 kReadCommitted = 15, kRecVersion = 17, kNoRecVersion = 18;
  TransactionOptions& add(unsigned char tag) {
    tags_.push_back(tag);
    return *this;
  }
  std::vector<unsigned char> tags_;
  EndAction defaultAction_ = EndAction::Rollback;
};

// Something that works in a transaction (a statement, a query): told when a full commit
// or rollback ends the transaction, and may own its transaction.
class TransactionBound {
 public:
  explicit TransactionBound(Transaction& transaction);
  virtual ~TransactionBound();
  TransactionBound(const TransactionBound&) = delete;
  TransactionBound& operator=(const TransactionBound&) = delete;

  Transaction& transaction() const { return *transaction_; }
  // From now on this object owns its transaction and frees it (with its default action) when freed.
  void adoptTransaction(std::unique_ptr<Transaction> own);
  bool ownsTransaction() const { return ownTransaction_ != nullptr; }

 protected:
  friend class Transaction;
  // A full commit or rollback ended the transaction: open result sets close.
  virtual void transactionEnded() = 0;
  // Frees what the object holds in the transaction; called before its transaction goes.
  void release();

 private:
  std::unique_ptr<Transaction> ownTransaction_;  // destroyed last
  Transaction* transaction_;
  bool registered_ = true;
};

// A transaction on a connection: its own parameters, started on demand, several per
// connection. A full commit or rollback closes the result sets bound to it; the retaining
// forms keep them open. Freed while active, it applies its default action (failures there
// are swallowed: a destructor must not throw).
class Transaction final {
 public:
  explicit Transaction(Connection& database, TransactionOptions options = {});
  Transaction(std::unique_ptr<Connection> ownDatabase, TransactionOptions options = {});
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const TransactionOptions& options() const { return options_; }
  void setOptions(TransactionOptions options) { options_ = std::move(options); }
  // Binds to another connection (only while inactive).
  void setDatabase(Connection& database);
  void adoptDatabase(std::unique_ptr<Connection> database);
  Connection& database() const { return *database_; }

  void start();
  void startIfInactive();
  bool isActive() const { return handle_ != nullptr; }

  void commit();
  void commitRetaining();
  void rollback();
  void rollbackRetaining();

  void savepoint(const QString& name);
  void rollbackToSavepoint(const QString& name);
  void releaseSavepoint(const QString& name);

  // Runs a statement without parameters or result (DDL, SET ...), starting on demand.
  void executeImmediate(const QString& sql);

  // Takes ownership of a statement or query working in this transaction; it is freed with it.
  template <typename T>
  T* adopt(std::unique_ptr<T> child) {
    T* raw = child.get();
    owned_.push_back(std::move(child));
    return raw;
  }
  // Gives up ownership of a child adopted earlier; null when it was not owned.
  template <typename T>
  std::unique_ptr<T> disown(T* child) {
    auto base = disownBase(child);
    return std::unique_ptr<T>(static_cast<T*>(base.release()));
  }

  // For the layer: the started transaction and the attachment it runs on.
  Firebird::ITransaction* handle() const { return handle_; }
  const std::shared_ptr<Attachment>& attachment() const { return attachment_; }
  // The attachment of the connection, for work that may precede the start (prepare).
  std::shared_ptr<Attachment> connectionAttachment() const;

 private:
  friend class TransactionBound;
  std::unique_ptr<TransactionBound> disownBase(TransactionBound* child);
  void end(bool commit);
  void closeBound();
  void executeOnHandle(const QString& sql);
  // The same through a statement its attachment keeps prepared.
  void executeKept(const QString& sql);

  Connection* database_ = nullptr;
  std::unique_ptr<Connection> ownDatabase_;
  TransactionOptions options_;
  std::shared_ptr<Attachment> attachment_;  // kept while active
  Firebird::ITransaction* handle_ = nullptr;
  std::vector<TransactionBound*> bound_;
  std::vector<std::unique_ptr<TransactionBound>> owned_;
};

}  // namespace platform::db
