/*
 * Runs transactions on a connection's attachment and keeps the list of objects bound to each one.
 * A transaction starts when asked, using the parameter block built from its options. On a full
 * commit or rollback it first calls transactionEnded on every bound object, then makes the server
 * call, then drops its handle and attachment. The retaining forms leave bound objects untouched. A
 * TransactionBound adds itself to bound_ when constructed and removes itself in release(); a dying
 * transaction clears registered_ on any object still listed.
 */
#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"
#include "platform/db/FirebirdApi.h"
#include "platform/db/SqlText.h"

#include <algorithm>

namespace platform::db {

using namespace Firebird;

// TransactionOptions repeats these tag values so that its header needs no Firebird include; if the
// two ever differ, this line stops the build.
static_assert(isc_tpb_consistency == 1 && isc_tpb_concurrency == 2 && isc_tpb_wait == 6 && isc_tpb_nowait == 7 &&
              isc_tpb_read == 8 && isc_tpb_write == 9 && isc_tpb_read_committed == 15 && isc_tpb_rec_version == 17 &&
              isc_tpb_no_rec_version == 18);

TransactionBound::TransactionBound(Transaction& transaction) : transaction_(&transaction) {
  transaction.bound_.push_back(this);
}

TransactionBound::~TransactionBound() { release(); }

void TransactionBound::release() {
  // Once the transaction's destructor has cleared registered_, transaction_ may point to freed
  // memory, so nothing here may touch it.
  if (!registered_) return;
  registered_ = false;
  auto& b = transaction_->bound_;
  b.erase(std::remove(b.begin(), b.end(), this), b.end());
}

void TransactionBound::adoptTransaction(std::unique_ptr<Transaction> own) {
  // Only the transaction already set in the constructor can be owned; passing any other throws and
  // leaves ownership unchanged.
  if (own.get() != transaction_) throw DbError(QStringLiteral("An object can only own the transaction it works in."));
  ownTransaction_ = std::move(own);
}

Transaction::Transaction(Connection& database, TransactionOptions options)
    : database_(&database), options_(std::move(options)) {}

Transaction::Transaction(std::unique_ptr<Connection> ownDatabase, TransactionOptions options)
    : database_(ownDatabase.get()), ownDatabase_(std::move(ownDatabase)), options_(std::move(options)) {}

Transaction::~Transaction() {
  // Children first: they free their statements while the transaction still exists.
  auto owned = std::move(owned_);
  owned.clear();
  if (isActive()) {
    try {
      end(options_.defaultAction() == EndAction::Commit);
    } catch (const std::exception&) {
      // A destructor must not throw; a failed commit leaves nothing to do but roll back.
      try {
        // end() clears handle_ only after the server call succeeds, so handle_ is still set after
        // a failed commit and a rollback is tried once.
        if (handle_) end(false);
      } catch (const std::exception&) {
      }
    }
    // handle_ is still set here only if the rollback also threw; the interface is then released
    // locally.
    if (handle_) {
      handle_->release();
      handle_ = nullptr;
    }
  }
  // These objects outlive the transaction; with their flag cleared, their later release() leaves
  // the freed bound_ alone.
  for (TransactionBound* b : bound_) b->registered_ = false;
}

void Transaction::setDatabase(Connection& database) {
  if (isActive()) throw DbError(QStringLiteral("The connection of an active transaction cannot change."));
  database_ = &database;
  ownDatabase_.reset();
}

void Transaction::adoptDatabase(std::unique_ptr<Connection> database) {
  if (isActive()) throw DbError(QStringLiteral("The connection of an active transaction cannot change."));
  database_ = database.get();
  ownDatabase_ = std::move(database);
}

std::shared_ptr<Attachment> Transaction::connectionAttachment() const {
  // While active this is the attachment the transaction started on, even if the connection's
  // current attachment has changed since.
  if (attachment_) return attachment_;
  return database_->requireAttachment();
}

void Transaction::start() {
  if (isActive()) throw DbError(QStringLiteral("The transaction is already active."));
  auto a = database_->requireAttachment();
  fb::onServer(*a, [&] {
    fb::Status st;
    IXpbBuilder* tpb = fb::util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    try {
      // With no tags the block stays empty and the server applies its defaults.
      for (unsigned char tag : options_.tags()) tpb->insertTag(&st, tag);
      handle_ = a->handle()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    } catch (...) {
      // The builder is disposed on both the failing and the succeeding path.
      tpb->dispose();
      throw;
    }
    tpb->dispose();
  });
  // The attachment is stored only after the start succeeds, so a failed start leaves the
  // transaction inactive.
  attachment_ = std::move(a);
}

void Transaction::startIfInactive() {
  if (!isActive()) start();
}

void Transaction::closeBound() {
  // transactionEnded may remove an object from bound_, so the loop runs over a copy.
  const auto copy = bound_;
  for (TransactionBound* b : copy) b->transactionEnded();
}

void Transaction::end(bool commit) {
  if (!isActive()) throw DbError(QStringLiteral("The transaction is not active."));
  // Bound objects close their cursors first, while the transaction handle is still valid.
  closeBound();
  if (commit) fb::beforeSend(true);
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    if (commit)
      handle_->commit(&st);
    else
      handle_->rollback(&st);
  });
  // commit() and rollback() release the interface when they succeed.
  handle_ = nullptr;
  // Both fields are cleared only after the server call succeeds; after a failure the transaction
  // stays active and can be ended again.
  attachment_.reset();
}

void Transaction::commit() { end(true); }

void Transaction::rollback() { end(false); }

// Commits the work but keeps the handle and the bound cursors, with no closeBound.
void Transaction::commitRetaining() {
  if (!isActive()) throw DbError(QStringLiteral("The transaction is not active."));
  fb::beforeSend(true);
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    handle_->commitRetaining(&st);
  });
}

void Transaction::rollbackRetaining() {
  if (!isActive()) throw DbError(QStringLiteral("The transaction is not active."));
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    handle_->rollbackRetaining(&st);
  });
}

void Transaction::executeOnHandle(const QString& sql) {
  // The text is encoded for the attachment and executed with no input or output message.
  const QByteArray text = attachment_->encode(sql);
  fb::noteStatementSent();
  fb::notePrepared();
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    attachment_->handle()->execute(&st, handle_, 0, text.constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                                   nullptr);
  });
}

void Transaction::executeKept(const QString& sql) {
  const QByteArray text = attachment_->encode(sql);
  fb::noteStatementSent();
  // Returns null when nothing of this text is stored; the statement is handed back after running,
  // whether or not execute throws.
  IStatement* statement = attachment_->takePrepared(text);
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    if (!statement) {
      fb::notePrepared();
      statement = attachment_->handle()->prepare(&st, handle_, 0, text.constData(), SQL_DIALECT_V6, 0);
    }
    try {
      statement->execute(&st, handle_, nullptr, nullptr, nullptr, nullptr);
    } catch (...) {
      attachment_->keepPrepared(text, statement);
      throw;
    }
    attachment_->keepPrepared(text, statement);
  });
}

// A savepoint's statements come again in every sale under the same names: kept prepared.
void Transaction::savepoint(const QString& name) {
  startIfInactive();
  executeKept(QStringLiteral("SAVEPOINT ") + sql::identifier(name));
}

void Transaction::rollbackToSavepoint(const QString& name) {
  if (!isActive()) throw DbError(QStringLiteral("The transaction is not active."));
  executeKept(QStringLiteral("ROLLBACK TO SAVEPOINT ") + sql::identifier(name));
}

void Transaction::releaseSavepoint(const QString& name) {
  if (!isActive()) throw DbError(QStringLiteral("The transaction is not active."));
  executeKept(QStringLiteral("RELEASE SAVEPOINT ") + sql::identifier(name));
}

void Transaction::executeImmediate(const QString& sql) {
  startIfInactive();
  executeOnHandle(sql);
}

std::unique_ptr<TransactionBound> Transaction::disownBase(TransactionBound* child) {
  // Returns null when the child was never adopted.
  auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& p) { return p.get() == child; });
  if (it == owned_.end()) return nullptr;
  auto out = std::move(*it);
  owned_.erase(it);
  return out;
}

}  // namespace platform::db
