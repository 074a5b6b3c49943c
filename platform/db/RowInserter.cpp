/*
 * Builds inserts one row at a time. append() draws the key from the generator and records it as
 * the first field, setField collects name and value pairs in the order they are first set, and
 * post() turns those pairs into an insert with one :P<i> mark per field. The insert statement is
 * kept and reused while the column list stays the same, and a different list makes a new one.
 * Table, generator and field names pass through sql::identifier because they go into statement
 * text.
 */
#include "platform/db/RowInserter.h"

namespace platform::db {

std::int64_t nextGeneratorValue(Transaction& transaction, const QString& generator, std::int64_t step) {
  // Drawn for every row appended: prepared once per connection.
  Statement s(transaction);
  s.setReusePrepared(true);
  // The step is part of the text, so each different step becomes a text of its own, prepared
  // separately.
  s.setSql(QStringLiteral("select gen_id(%1, %2) from rdb$database").arg(sql::identifier(generator)).arg(step));
  s.execute();
  // Executing a select opens its cursor and fetches the first row, so field(0) reads it without a
  // call to next().
  return s.field(0).toInt64();
}

RowInserter::RowInserter(Transaction& transaction, const QString& table, const QString& generator,
                         const QString& keyField)
    : transaction_(transaction),
      table_(sql::identifier(table)),
      generator_(generator.isEmpty() ? QString() : sql::identifier(generator)),
      keyField_(sql::identifier(keyField).toUpper()) {}

RowInserter::~RowInserter() = default;

std::int64_t RowInserter::append() {
  fields_.clear();
  appending_ = true;
  key_ = 0;
  if (!generator_.isEmpty()) {
    key_ = nextGeneratorValue(transaction_, generator_);
    fields_.emplace_back(keyField_, Variant(key_));
  }
  return key_;
}

void RowInserter::setField(const QString& name, const Variant& value) {
  if (!appending_) throw DbError(QStringLiteral("No row is being appended to %1.").arg(table_));
  // With identifier's check and upper-casing, "id" and "ID" are one entry, and a name that is not
  // a valid identifier throws here.
  const QString n = sql::identifier(name).toUpper();
  for (auto& f : fields_)
    if (f.first == n) {
      f.second = value;
      return;
    }
  fields_.emplace_back(n, value);
}

Variant RowInserter::field(const QString& name) const {
  // Not validated: an unknown name just gives an unassigned value.
  const QString n = name.trimmed().toUpper();
  for (const auto& f : fields_)
    if (f.first == n) return f.second;
  return Variant();
}

void RowInserter::post() {
  if (!appending_) throw DbError(QStringLiteral("No row is being appended to %1.").arg(table_));
  QStringList columns;
  for (const auto& f : fields_) columns << f.first;
  if (columns.isEmpty()) throw DbError(QStringLiteral("The row for %1 has no fields.").arg(table_));
  // If the first row set ID and NAME and the next sets ID, NAME and PRICE, a new statement is
  // built. Rows with the same list reuse the old one.
  if (!insert_ || columns != preparedColumns_) {
    QStringList marks;
    // Mark i belongs to fields_[i] because columns was built in the same order.
    for (int i = 0; i < columns.size(); ++i) marks << QStringLiteral(":P%1").arg(i);
    insert_ = std::make_unique<Statement>(transaction_);
    insert_->setSql(QStringLiteral("insert into %1 (%2) values (%3)")
                        .arg(table_, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    preparedColumns_ = columns;
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) insert_->setParam(QStringLiteral("P%1").arg(i), fields_[i].second);
  insert_->execute();
  // Cleared only after execute() returns, so a failed insert leaves the row with its fields, ready
  // for another post() or a cancel().
  appending_ = false;
}

void RowInserter::cancel() {
  // key_ keeps the value drawn by append(), and the generator does not take it back.
  fields_.clear();
  appending_ = false;
}

}  // namespace platform::db
