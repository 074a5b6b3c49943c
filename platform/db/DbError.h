#pragma once
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IStatus;
}

namespace platform::db {

// The one exception of the database layer: the Firebird status of a failed call (its
// error codes, SQLCODE and formatted text), or a failure found by the layer itself.
class DbError : public std::runtime_error {
 public:
  // One entry of the status vector: its argument kind (isc_arg_gds, isc_arg_number,
  // isc_arg_string, isc_arg_sql_state, ...) with a number or a text.
  struct StatusEntry {
    std::intptr_t kind = 0;
    std::intptr_t number = 0;
    QString text;
  };

  explicit DbError(const QString& text, std::vector<std::intptr_t> codes = {}, int sqlCode = 0);
  // The layer's own refusal of a call made without a connection.
  static DbError notConnected();
  // Copies what is needed out of a failed call's status.
  static DbError fromStatus(const Firebird::IStatus* status);

  // The Firebird error codes (isc_arg_gds entries) in order; empty for the layer's own errors.
  const std::vector<std::intptr_t>& errorCodes() const { return codes_; }
  std::intptr_t mainCode() const { return codes_.empty() ? 0 : codes_.front(); }
  int sqlCode() const { return sqlCode_; }
  // The five-character SQLSTATE when the server gave one.
  QString sqlState() const;
  // The whole status vector, copied out of the failed call.
  const std::vector<StatusEntry>& statusVector() const { return status_; }
  const QString& text() const { return text_; }
  bool hasCode(std::intptr_t code) const;

  // Another transaction holds the record or the lock (nowait refused, deadlock, update conflict).
  bool isLockConflict() const;
  // A unique or primary key refused the row; under nowait this is also how an uncommitted
  // row of another transaction with the same key shows.
  bool isDuplicateKey() const;
  // The connection to the database is gone (network failure, server or database shut down).
  bool isConnectionLost() const;
  // A text holds a character the database's character set cannot store.
  bool isUnencodable() const;

 private:
  QString text_;
  std::vector<std::intptr_t> codes_;
  std::vector<StatusEntry> status_;
  QString sqlState_;
  int sqlCode_ = 0;
};

}  // namespace platform::db
