#pragma once
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

#include <QString>
#include <memory>
#include <vector>

namespace platform::db {

// The next value of a generator (sequence); generators ignore rollbacks.
std::int64_t nextGeneratorValue(Transaction& transaction, const QString& generator, std::int64_t step = 1);

// Adds rows to one table the way an editable dataset does: append (the key is taken from
// the generator at once, so links can be written before the post), set fields, post.
class RowInserter final {
 public:
  RowInserter(Transaction& transaction, const QString& table, const QString& generator,
              const QString& keyField = QStringLiteral("ID"));
  ~RowInserter();

  // A new row with its key from the generator; fields not set stay NULL (or their defaults).
  std::int64_t append();
  void setField(const QString& name, const Variant& value);
  Variant field(const QString& name) const;
  std::int64_t key() const { return key_; }
  bool isAppending() const { return appending_; }
  // Inserts the row; the fields set make the column list.
  void post();
  void cancel();

 private:
  Transaction& transaction_;
  QString table_, generator_, keyField_;
  std::vector<std::pair<QString, Variant>> fields_;
  std::int64_t key_ = 0;
  bool appending_ = false;
  QStringList preparedColumns_;
  std::unique_ptr<Statement> insert_;
};

}  // namespace platform::db
