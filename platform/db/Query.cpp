/*
 * Holds a whole result set in memory. open() runs the statement, copies the column names and every
 * row into rows_, and closes the cursor, so moving through the records never calls the server
 * again. current_ indexes rows_, and bof_ and eof_ record whether a move ran off either end. Each
 * navigation method keeps current_ inside rows_ whenever rows_ is non-empty, and field() reads
 * rows_[current_]. sameValue supplies the equality that locate() uses.
 */
#include "platform/db/Query.h"

namespace platform::db {

Query::Query(Transaction& transaction) : TransactionBound(transaction), statement_(transaction) {}

Query::~Query() { release(); }

void Query::setSql(const QString& sql) {
  // Rows fetched by the old text must not survive under the new text.
  close();
  statement_.setSql(sql);
}

void Query::open() {
  // close() empties rows_ first, so opening again replaces the rows instead of adding to them.
  close();
  statement_.execute();
  names_.clear();
  // Names come from the statement's description and are already upper-cased there, which matches
  // the upper-cased lookup in fieldIndex.
  for (int i = 0; i < statement_.fieldCount(); ++i) names_.push_back(statement_.column(i).name);
  // A statement without a cursor returns at most the single row its execution produced.
  if (statement_.hasCursor()) {
    while (!statement_.eof()) {
      rows_.push_back(statement_.row());
      statement_.next();
    }
    statement_.close();
  } else if (!statement_.eof()) {
    rows_.push_back(statement_.row());
  }
  open_ = true;
  first();
}

void Query::close() {
  statement_.close();
  rows_.clear();
  names_.clear();
  open_ = false;
  current_ = 0;
  // A closed query reports both ends, and eof() and bof() also answer true whenever open_ is
  // false.
  eof_ = bof_ = true;
}

void Query::first() {
  current_ = 0;
  bof_ = true;
  // With 3 rows this gives current_ 0, bof_ true and eof_ false. With no rows both flags stay
  // true.
  eof_ = rows_.empty();
}

void Query::last() {
  // With 3 rows, current_ becomes 2, eof_ becomes true and bof_ false.
  current_ = rows_.empty() ? 0 : recordCount() - 1;
  eof_ = true;
  bof_ = rows_.empty();
}

void Query::next() {
  if (!open_) return;
  bof_ = false;
  // At the last record current_ stays where it is and only eof_ is set. With 3 rows, current_
  // stays 2.
  if (current_ + 1 < recordCount()) ++current_;
  else eof_ = true;
}

void Query::prior() {
  if (!open_) return;
  eof_ = false;
  // At the first record current_ stays 0 and bof_ is set.
  if (current_ > 0) --current_;
  else bof_ = true;
  if (rows_.empty()) eof_ = true;
}

int Query::recNo() const {
  if (!open_) return -1;
  return rows_.empty() ? 0 : current_ + 1;
}

void Query::setRecNo(int recNo) {
  if (!open_) throw DbError(QStringLiteral("The query is not open."));
  if (rows_.empty()) return;
  // The empty check above keeps the upper bound at least 1, as std::clamp needs. With 3 rows, 0 or
  // -5 go to record 1 and 99 goes to record 3 (current_ 2).
  current_ = std::clamp(recNo, 1, recordCount()) - 1;
  bof_ = eof_ = false;
}

int Query::fieldIndex(const QString& name) const {
  // A linear search in which the first of two equal names wins.
  const QString n = name.trimmed().toUpper();
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == n) return static_cast<int>(i);
  return -1;
}

Variant Query::field(int index) const {
  if (!open_) throw DbError(QStringLiteral("The query is not open."));
  if (index < 0 || index >= fieldCount()) throw DbError(QStringLiteral("No field number %1.").arg(index));
  // An open but empty query gives an unassigned value instead of throwing.
  if (rows_.empty()) return Variant();
  return rows_[static_cast<std::size_t>(current_)][static_cast<std::size_t>(index)];
}

Variant Query::fieldByName(const QString& name) const {
  if (!open_) throw DbError(QStringLiteral("The query is not open."));
  const int i = fieldIndex(name);
  if (i < 0) throw DbError(QStringLiteral("The query has no field \"%1\".").arg(name));
  return field(i);
}

bool Query::locate(const QString& field, const Variant& value) {
  if (!open_) return false;
  const int f = fieldIndex(field);
  if (f < 0) throw DbError(QStringLiteral("The query has no field \"%1\".").arg(field));
  // Searches from the top. current_ changes only when a row matches.
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (sameValue(rows_[r][static_cast<std::size_t>(f)], value)) {
      current_ = static_cast<int>(r);
      bof_ = eof_ = false;
      return true;
    }
  }
  return false;
}

bool sameValue(const Variant& a, const Variant& b) {
  using T = Variant::Type;
  // An empty value equals only another empty value.
  if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && b.isEmpty();
  auto numeric = [](T t) { return t == T::Integer || t == T::Currency || t == T::Double; };
  if (numeric(a.type()) && numeric(b.type())) {
    // Integer against currency compares as currency, so 5 equals a money value of 5.0000. A double
    // on either side makes the comparison use doubles.
    if (a.type() == T::Double || b.type() == T::Double) return a.toDouble() == b.toDouble();
    return a.toCurrency() == b.toCurrency();
  }
  if (a.type() == b.type()) return a == b;
  auto dated = [](T t) { return t == T::Date || t == T::DateTime || t == T::Time; };
  // Date, time and timestamp of mixed kinds are compared as timestamps. Any other mix of kinds
  // falls back to comparing their texts.
  if (dated(a.type()) && dated(b.type())) return a.toDateTime() == b.toDateTime();
  return a.toString() == b.toString();
}

}  // namespace platform::db
