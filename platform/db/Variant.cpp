#include "platform/db/Variant.h"

#include <QStringList>
#include <cmath>

namespace platform::db {

namespace {

// Delphi date-times count days from 30 December 1899; numbers that stand for dates use that.
const QDateTime& dayZero() {
  static const QDateTime d(QDate(1899, 12, 30), QTime(0, 0));
  return d;
}

// Tries fixed formats in order and takes the first that parses: full date-times, then a bare date
// at midnight, then a bare time placed on day zero. Text that fits none, empty text included,
// gives an invalid QDateTime, which toDateTime reports through ok.
QDateTime fromText(const QString& text) {
  const QString t = text.trimmed();
  for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss",
                        "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm"}) {
    const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
    if (d.isValid()) return d;
  }
  for (const char* f : {"yyyy-MM-dd", "dd/MM/yyyy", "dd.MM.yyyy"}) {
    const QDate d = QDate::fromString(t, QString::fromLatin1(f));
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
  }
  for (const char* f : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
    const QTime tm = QTime::fromString(t, QString::fromLatin1(f));
    if (tm.isValid()) return QDateTime(dayZero().date(), tm);
  }
  return {};
}

}  // namespace

// The default constructor leaves the monostate (unassigned); only this sets the separate null
// alternative.
Variant Variant::null() {
  Variant v;
  v.value_ = NullTag{};
  return v;
}

Variant Variant::array(std::size_t size) { return Variant(std::vector<Variant>(size)); }

std::int64_t Variant::toInt64(bool* ok) const {
  bool good = true;
  std::int64_t r = 0;
  switch (type()) {
    case Type::Unassigned:
    case Type::Null: r = 0; break;
    case Type::Integer: r = std::get<std::int64_t>(value_); break;
    case Type::Currency: {
      // Rounded half away from zero, as Delphi's currency-to-integer conversion of amounts does.
      const std::int64_t raw = std::get<platform::Currency>(value_).raw();
      const std::int64_t s = platform::Currency::kScale;
      // If kScale is 10000, raw 25000 (2.50) gives (25000+5000)/10000 = 3 and raw -25000 gives -3;
      // the sign is split off because integer division truncates toward zero.
      r = raw >= 0 ? (raw + s / 2) / s : -((-raw + s / 2) / s);
      break;
    }
    case Type::Double: {
      const double d = std::get<double>(value_);
      // Infinity and NaN give 0 with ok false; a finite value rounds half away from zero, so 2.5
      // gives 3 and -2.5 gives -3.
      good = std::isfinite(d);
      r = good ? static_cast<std::int64_t>(std::llround(d)) : 0;
      break;
    }
    case Type::Text: {
      // Surrounding spaces are dropped, but text that is not a whole decimal number, such as 1.5,
      // sets ok false and gives 0.
      r = std::get<QString>(value_).trimmed().toLongLong(&good);
      break;
    }
    default: good = false;
  }
  if (ok) *ok = good;
  return r;
}

double Variant::toDouble(bool* ok) const {
  bool good = true;
  double r = 0;
  switch (type()) {
    case Type::Unassigned:
    case Type::Null: break;
    case Type::Integer: r = static_cast<double>(std::get<std::int64_t>(value_)); break;
    case Type::Currency: r = std::get<platform::Currency>(value_).toDouble(); break;
    case Type::Double: r = std::get<double>(value_); break;
    case Type::Text: {
      QString t = std::get<QString>(value_).trimmed();
      // A decimal comma is accepted: 1,5 reads as 1.5.
      t.replace(QLatin1Char(','), QLatin1Char('.'));
      r = t.toDouble(&good);
      break;
    }
    case Type::DateTime:
    case Type::Date: {
      // Wall-clock days and the fraction of the day, untouched by time-zone changes; before
      // day zero the fraction counts away from it, as Delphi's date-times do.
      const QDateTime d = toDateTime();
      const double whole = static_cast<double>(dayZero().date().daysTo(d.date()));
      const double fraction = d.time().msecsSinceStartOfDay() / 86400000.0;
      // E.g. one day before day zero at 06:00 gives whole -1 and fraction 0.25, so -1.25;
      // toDateTime turns -1.25 back into the same day and time.
      r = whole < 0 ? whole - fraction : whole + fraction;
      break;
    }
    default: good = false;
  }
  if (ok) *ok = good;
  return r;
}

platform::Currency Variant::toCurrency(bool* ok) const {
  bool good = true;
  platform::Currency r;
  switch (type()) {
    case Type::Unassigned:
    case Type::Null: break;
    case Type::Integer: r = platform::Currency::fromInt(std::get<std::int64_t>(value_)); break;
    case Type::Currency: r = std::get<platform::Currency>(value_); break;
    case Type::Double: r = platform::Currency::fromDouble(std::get<double>(value_)); break;
    case Type::Text: {
      // Text goes through Currency::parse; text it rejects gives ok false and a
      // default-constructed Currency.
      const auto c = platform::Currency::parse(std::get<QString>(value_));
      good = c.has_value();
      if (c) r = *c;
      break;
    }
    default: good = false;
  }
  if (ok) *ok = good;
  return r;
}

QString Variant::toString() const {
  switch (type()) {
    case Type::Unassigned:
    case Type::Null: return {};
    case Type::Integer: return QString::number(std::get<std::int64_t>(value_));
    case Type::Currency: {
      // Without trailing zeros, as a currency value prints.
      QString s = std::get<platform::Currency>(value_).toString(4, QLatin1Char('.'));
      while (s.endsWith(QLatin1Char('0'))) s.chop(1);
      // E.g. 12.5000 loses its zeros to 12.5, while 3.0000 becomes 3. and then 3, so whole amounts
      // print without a point.
      if (s.endsWith(QLatin1Char('.'))) s.chop(1);
      return s;
    }
    case Type::Double: return QString::number(std::get<double>(value_), 'g', 15);
    case Type::Text: return std::get<QString>(value_);
    case Type::Date: return std::get<QDate>(value_).toString(Qt::ISODate);
    case Type::Time: return std::get<QTime>(value_).toString(QStringLiteral("HH:mm:ss"));
    case Type::DateTime: return std::get<QDateTime>(value_).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Type::Bytes: return QString::fromUtf8(std::get<QByteArray>(value_));
    case Type::Array: return debugText();
  }
  return {};
}

QByteArray Variant::toBytes() const {
  // Bytes come back untouched; every other type is its toString text in UTF-8, so an empty value
  // gives empty bytes.
  if (type() == Type::Bytes) return std::get<QByteArray>(value_);
  return toString().toUtf8();
}

QDateTime Variant::toDateTime(bool* ok) const {
  QDateTime r;
  switch (type()) {
    case Type::Date: r = QDateTime(std::get<QDate>(value_), QTime(0, 0)); break;
    case Type::Time: r = QDateTime(dayZero().date(), std::get<QTime>(value_)); break;
    case Type::DateTime: r = std::get<QDateTime>(value_); break;
    case Type::Text: r = fromText(std::get<QString>(value_)); break;
    case Type::Integer:
    case Type::Currency:
    case Type::Double: {
      const double days = toDouble();
      const double whole = std::trunc(days);
      auto day = static_cast<qint64>(whole);
      // The whole part picks the day and the fraction, measured away from day zero, the time: 1.5
      // gives day 1 and 43200000 ms (noon), -1.25 gives day -1 and 21600000 ms (06:00).
      auto ms = static_cast<int>(std::llround(std::fabs(days - whole) * 86400000.0));
      if (ms >= 86400000) {  // rounded up to the next midnight
        // E.g. 2.9999999999 rounds to 86400000 ms, which QTime cannot hold, so it becomes midnight
        // of day 3.
        ms = 0;
        day += days < 0 ? -1 : 1;
      }
      r = QDateTime(dayZero().date().addDays(day), QTime::fromMSecsSinceStartOfDay(ms));
      break;
    }
    default: break;
  }
  if (ok) *ok = r.isValid();
  return r;
}

QTime Variant::toTime(bool* ok) const {
  if (type() == Type::Time) {
    if (ok) *ok = true;
    return std::get<QTime>(value_);
  }
  // Any other type goes through toDateTime, which also sets ok; a date gives midnight.
  return toDateTime(ok).time();
}

std::size_t Variant::size() const { return isArray() ? std::get<std::vector<Variant>>(value_).size() : 0; }

// Returns a shared static unassigned value instead of failing, so a missing element reads as
// unassigned.
const Variant& Variant::operator[](std::size_t i) const {
  static const Variant none;
  if (!isArray()) return none;
  const auto& v = std::get<std::vector<Variant>>(value_);
  return i < v.size() ? v[i] : none;
}

Variant& Variant::operator[](std::size_t i) {
  // Writing through an index turns a non-array into an empty array, dropping its old value, and
  // grows it: v[3] on an empty array makes four elements, the first three unassigned.
  if (!isArray()) value_ = std::vector<Variant>();
  auto& v = std::get<std::vector<Variant>>(value_);
  if (i >= v.size()) v.resize(i + 1);
  return v[i];
}

const std::vector<Variant>& Variant::items() const {
  static const std::vector<Variant> none;
  return isArray() ? std::get<std::vector<Variant>>(value_) : none;
}

// Compares alternative and value together: an integer 1 and a double 1.0 differ, while any two
// nulls are equal and so are any two unassigned values.
bool Variant::operator==(const Variant& o) const { return value_ == o.value_; }

QString Variant::debugText() const {
  switch (type()) {
    case Type::Unassigned: return QStringLiteral("unassigned");
    case Type::Null: return QStringLiteral("null");
    case Type::Text: return QLatin1Char('\'') + std::get<QString>(value_) + QLatin1Char('\'');
    case Type::Bytes: return QStringLiteral("bytes[%1]").arg(std::get<QByteArray>(value_).size());
    case Type::Currency: return toString() + QStringLiteral(" (currency)");
    case Type::Array: {
      QStringList parts;
      for (const Variant& v : std::get<std::vector<Variant>>(value_)) parts << v.debugText();
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    default: return toString();
  }
}

}  // namespace platform::db
