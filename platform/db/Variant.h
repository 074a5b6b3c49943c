#pragma once
#include "platform/core/Currency.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <initializer_list>
#include <variant>
#include <vector>

namespace platform::db {

// A value as the database layer hands it out and takes it in: nothing (unassigned), null,
// an integer, exact currency (4 decimals), a double, text, a date, a time, a timestamp,
// bytes, or an array of such values indexed from 0.
class Variant final {
 public:
  enum class Type { Unassigned, Null, Integer, Currency, Double, Text, Date, Time, DateTime, Bytes, Array };

  Variant() = default;
  static Variant null();
  Variant(int v) : value_(static_cast<std::int64_t>(v)) {}
  Variant(std::int64_t v) : value_(v) {}
  Variant(long long v) : value_(static_cast<std::int64_t>(v)) {}
  Variant(bool v) : value_(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Variant(double v) : value_(v) {}
  Variant(platform::Currency v) : value_(v) {}
  Variant(const QString& v) : value_(v) {}
  Variant(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
  Variant(const QDate& v) : value_(v) {}
  Variant(const QTime& v) : value_(v) {}
  Variant(const QDateTime& v) : value_(v) {}
  Variant(const QByteArray& v) : value_(v) {}
  Variant(std::vector<Variant> items) : value_(std::move(items)) {}
  static Variant array(std::size_t size);  // of unassigned values

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isUnassigned() const { return type() == Type::Unassigned; }
  bool isNull() const { return type() == Type::Null; }
  // Unassigned or null: no value to use.
  bool isEmpty() const { return isUnassigned() || isNull(); }
  bool isArray() const { return type() == Type::Array; }

  // Conversions as a caller expects them: numbers from text, text from anything, an empty
  // value as 0 or empty text. ok (when given) tells whether the conversion made sense.
  std::int64_t toInt64(bool* ok = nullptr) const;
  int toInt(bool* ok = nullptr) const { return static_cast<int>(toInt64(ok)); }
  double toDouble(bool* ok = nullptr) const;
  platform::Currency toCurrency(bool* ok = nullptr) const;
  QString toString() const;
  QByteArray toBytes() const;
  QDateTime toDateTime(bool* ok = nullptr) const;
  QDate toDate(bool* ok = nullptr) const { return toDateTime(ok).date(); }
  QTime toTime(bool* ok = nullptr) const;

  // Array access; an element of a non-array or past the end is unassigned.
  std::size_t size() const;
  const Variant& operator[](std::size_t i) const;
  Variant& operator[](std::size_t i);
  const std::vector<Variant>& items() const;

  bool operator==(const Variant& o) const;
  bool operator!=(const Variant& o) const { return !(*this == o); }

  // For test messages and logs: "null", "12", "'text'", "[1, 2]".
  QString debugText() const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const { return true; }
  };
  std::variant<std::monostate, NullTag, std::int64_t, platform::Currency, double, QString, QDate, QTime, QDateTime,
               QByteArray, std::vector<Variant>>
      value_;
};

using Variants = std::vector<Variant>;

}  // namespace platform::db
