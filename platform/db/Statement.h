#pragma once
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"
#include "platform/db/Variant.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace Firebird {
class IStatement;
class IMessageMetadata;
class IResultSet;
}  // namespace Firebird

namespace platform::db {

// One SQL statement in a transaction, with ":NAME" parameters. A name is matched without
// regard to case and binds every place it stands; a parameter never set is NULL. A select
// keeps its cursor on the current row; other statements expose their output row (execute
// procedure, RETURNING) and the number of rows affected.
class Statement final : public TransactionBound {
 public:
  // SQL type codes as the server describes parameters and columns (nullability bit removed).
  enum SqlType : unsigned {
    Varying = 448, Text = 452, Double = 480, Float = 482, Long = 496, Short = 500, Timestamp = 510,
    BlobType = 520, Time = 560, Date = 570, Int64 = 580, Boolean = 32764, NullType = 32766
  };
  struct ColumnInfo {
    QString name;       // alias, else field name
    unsigned sqlType = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;  // bytes
    bool nullable = true;
    unsigned charset = 0;  // of text as the message carries it
  };

  explicit Statement(Transaction& transaction);
  ~Statement() override;

  // New text; drops the prepared statement and the values of the parameters.
  void setSql(const QString& sql);
  const QString& sql() const { return sql_; }
  // Off: the text goes to the server unchanged, ":x" included (procedure bodies).
  void setParamCheck(bool on);

  // On: the prepared statement is taken from its attachment's store when one of the same
  // text waits there, and handed back to it when this object lets go, so a statement run
  // again and again on a connection is prepared once. Kept across setSql.
  void setReusePrepared(bool on) { reusePrepared_ = on; }

  void prepare();
  bool isPrepared() const { return statement_ != nullptr; }
  void unprepare();
  // The optimizer's plan of the prepared statement (prepares it), as isql shows it.
  QString plan();

  // Distinct parameter names (upper case), in order of first appearance.
  QStringList paramNames() const { return layout_->distinctNames; }
  bool hasParam(const QString& name) const;
  // Described by the server for the first place the name stands; prepares on demand.
  ColumnInfo paramInfo(const QString& name);
  // DbError for a name the statement does not have.
  void setParam(const QString& name, const Variant& value);
  Variant param(const QString& name) const;
  // Every parameter back to NULL.
  void clearParams();

  // Prepares on demand and starts the transaction when inactive.
  void execute();
  // The statement returns rows through a cursor (select, selectable procedure).
  bool hasCursor() const;
  bool isOpen() const { return cursor_ != nullptr; }
  // No current row (a select past its end, a statement without output).
  bool eof() const { return !hasRow_; }
  // Moves to the next row of the cursor; false at the end.
  bool next();
  void close();
  // Rows inserted, updated or deleted by the last execution (asked of the server on first use).
  std::int64_t rowsAffected() const;

  int fieldCount() const { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int index) const { return columns_.at(static_cast<std::size_t>(index)); }
  int fieldIndex(const QString& name) const;
  // The current row's value; text blobs as text, other blobs as bytes.
  Variant field(int index) const;
  // DbError for an unknown field.
  Variant fieldByName(const QString& name) const;
  Variants row() const;

 protected:
  void transactionEnded() override;

 private:
  struct Shape {
    unsigned type = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charset = 0;
    bool operator==(const Shape&) const = default;
  };
  Shape shapeFor(std::size_t place, const Variant& value, qsizetype byteCount, std::int64_t& whole) const;
  // Index into the distinct names of the name as a caller gives it; -1 when the statement has none.
  int findName(const QString& name) const;
  const std::vector<std::size_t>& placesOf(const QString& name) const;
  void buildInput();
  void freeStatement();
  void closeCursor() noexcept;

  QString sql_;
  bool paramCheck_ = true;
  bool reusePrepared_ = false;
  QByteArray preparedText_;  // as sent, the key of a reused statement
  // The text with its parameters found: shared by every statement of the same text.
  struct Layout {
    sql::ParsedStatement parsed;
    QStringList distinctNames;
    QHash<QString, int> nameIndex;
    std::vector<std::vector<std::size_t>> places;  // of each distinct name
  };
  static std::shared_ptr<const Layout> layoutFor(const QString& sql, bool check);
  std::shared_ptr<const Layout> layout_;
  mutable int nameGuess_ = 0;
  std::vector<Variant> values_;

  // What a kept statement's user learnt of it, kept beside it, so that taking it back asks
  // the server nothing.
  struct Description;
  std::shared_ptr<Description> description_;
  std::shared_ptr<Attachment> attachment_;
  Firebird::IStatement* statement_ = nullptr;
  Firebird::IMessageMetadata* inDescribed_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  std::vector<ColumnInfo> inColumns_;
  std::vector<ColumnInfo> columns_;
  QHash<QString, int> columnIndex_;
  std::vector<unsigned> outOffsets_, outNullOffsets_;
  std::vector<unsigned> inOffsets_, inNullOffsets_;
  std::vector<Shape> described_;  // of each place, as the server describes it
  std::vector<Shape> shape_;
  std::vector<Shape> shapeScratch_;
  std::vector<std::int64_t> wholes_;  // each integer-shaped place's value at its scale
  std::vector<QByteArray> bytes_;  // each place's text as sent, or its bytes; room kept between executions
  std::vector<unsigned char> inBuffer_;
  std::vector<unsigned char> outBuffer_;
  unsigned flags_ = 0;
  Firebird::IResultSet* cursor_ = nullptr;
  bool hasRow_ = false;
  // Rows fetched ahead of the one shown: at most kAheadRows, and kAheadBytes of them.
  static constexpr std::size_t kAheadRows = 64;
  static constexpr std::size_t kAheadBytes = 64 * 1024;
  std::vector<unsigned char> aheadRows_;
  std::size_t ahead_ = 0;
  std::size_t aheadAt_ = 0;
  bool cursorDone_ = false;  // the server has no more rows
  mutable std::int64_t rowsAffected_ = 0;
  mutable bool rowsAffectedKnown_ = true;
};

}  // namespace platform::db
