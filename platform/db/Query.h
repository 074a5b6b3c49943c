#pragma once
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace platform::db {

// A read-only result set fetched whole into memory, with a current record: what grids,
// lists and reports walk through. A full commit or rollback of its transaction closes it.
class Query final : public TransactionBound {
 public:
  explicit Query(Transaction& transaction);
  ~Query() override;

  void setSql(const QString& sql);
  const QString& sql() const { return statement_.sql(); }
  Statement& statement() { return statement_; }
  void setParam(const QString& name, const Variant& value) { statement_.setParam(name, value); }
  QStringList paramNames() const { return statement_.paramNames(); }

  // Runs the statement and fetches every row; the first row becomes current.
  void open();
  void close();
  bool isOpen() const { return open_; }

  void first();
  void next();
  void prior();
  void last();
  bool eof() const { return !open_ || eof_; }
  bool bof() const { return !open_ || bof_; }
  bool isEmpty() const { return rows_.empty(); }
  // 1-based number of the current record; 0 when empty, -1 when closed.
  int recNo() const;
  // Moves to the record (clamped to 1..recordCount).
  void setRecNo(int recNo);
  int recordCount() const { return static_cast<int>(rows_.size()); }

  // Every fetched row, for views that show the whole result.
  const std::vector<Variants>& rows() const { return rows_; }

  int fieldCount() const { return static_cast<int>(names_.size()); }
  QString fieldName(int index) const { return names_.at(static_cast<std::size_t>(index)); }
  // -1 for an unknown field.
  int fieldIndex(const QString& name) const;
  bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
  // The current record's value; DbError for an unknown field or a closed query.
  Variant fieldByName(const QString& name) const;
  Variant field(int index) const;

  // Makes the first record whose field equals the value current; false (position kept) when none does.
  bool locate(const QString& field, const Variant& value);

  // Views showing the query stop following it while controls are disabled (nested).
  void disableControls() { ++controlsDisabled_; }
  void enableControls() {
    if (controlsDisabled_ > 0) --controlsDisabled_;
  }
  bool controlsDisabled() const { return controlsDisabled_ > 0; }

 protected:
  void transactionEnded() override { close(); }

 private:
  Statement statement_;
  std::vector<QString> names_;
  std::vector<Variants> rows_;
  int current_ = 0;
  bool open_ = false;
  bool eof_ = true;
  bool bof_ = true;
  int controlsDisabled_ = 0;
};

// Equality as locating a record needs it: numbers by value whatever their kind, texts exactly.
bool sameValue(const Variant& a, const Variant& b);

}  // namespace platform::db
