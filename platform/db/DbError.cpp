#include "platform/db/DbError.h"

#include "platform/core/Cp1250.h"
#include "platform/db/FirebirdApi.h"

#include <QStringDecoder>

#include <algorithm>

namespace platform::db {

DbError DbError::notConnected() { return DbError(QStringLiteral("Brak połączenia z bazą danych.")); }

namespace {

bool lostConnection(const std::vector<std::intptr_t>& codes) {
  static constexpr std::intptr_t lost[] = {
      isc_network_error, isc_net_read_err,  isc_net_write_err, isc_net_connect_err, isc_lost_db_connection,
      isc_conn_lost,     isc_shutdown,      isc_att_shutdown,  isc_shutinprog,      isc_connect_reject,
  };
  return std::any_of(codes.begin(), codes.end(),
                     [](std::intptr_t c) { return std::find(std::begin(lost), std::end(lost), c) != std::end(lost); });
}

// A lost connection is told in Polish wherever a caller shows what() (the client's own
// "Error reading data from the connection." is no text for an operator); text() keeps it.
std::string shownText(const QString& text, const std::vector<std::intptr_t>& codes) {
  if (lostConnection(codes) && !text.contains(QStringLiteral("połącz")))
    return QStringLiteral("Utracono połączenie z serwerem bazy danych.").toStdString();
  return text.toStdString();
}

}  // namespace

DbError::DbError(const QString& text, std::vector<std::intptr_t> codes, int sqlCode)
    : std::runtime_error(shownText(text, codes)), text_(text), codes_(std::move(codes)), sqlCode_(sqlCode) {}

namespace {

// Texts of the status come in the attachment's character set: UTF-8 or, on the point of
// sale's connection, WIN1250. Polish text in WIN1250 is not valid UTF-8, so that tells.
QString statusText(const char* text, qsizetype length = -1) {
  const QByteArray bytes = length < 0 ? QByteArray(text) : QByteArray(text, length);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(bytes);
  return utf8.hasError() ? platform::cp1250::decode(bytes) : decoded;
}

}  // namespace

DbError DbError::fromStatus(const Firebird::IStatus* status) {
  auto* s = const_cast<Firebird::IStatus*>(status);
  const intptr_t* v = s->getErrors();
  std::vector<std::intptr_t> codes;
  std::vector<StatusEntry> entries;
  for (const intptr_t* p = v; p && *p != isc_arg_end;) {
    const intptr_t arg = p[0];
    StatusEntry e;
    e.kind = arg;
    if (arg == isc_arg_cstring) {
      // A length and a pointer; the other kinds carry one value.
      e.text = statusText(reinterpret_cast<const char*>(p[2]), static_cast<qsizetype>(p[1]));
      p += 3;
    } else {
      if (arg == isc_arg_string || arg == isc_arg_interpreted || arg == isc_arg_sql_state)
        e.text = statusText(reinterpret_cast<const char*>(p[1]));
      else
        e.number = p[1];
      if (arg == isc_arg_gds) codes.push_back(p[1]);
      p += 2;
    }
    entries.push_back(std::move(e));
  }
  char buffer[2048];
  fb::util()->formatStatus(buffer, sizeof buffer, s);
  const int sqlCode = static_cast<int>(isc_sqlcode(v));
  DbError error(statusText(buffer), std::move(codes), sqlCode);
  error.status_ = std::move(entries);
  char state[6] = {};
  fb_sqlstate(state, v);
  error.sqlState_ = QString::fromLatin1(state);
  return error;
}

QString DbError::sqlState() const { return sqlState_; }

bool DbError::hasCode(std::intptr_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DbError::isLockConflict() const {
  return hasCode(isc_lock_conflict) || hasCode(isc_deadlock) || hasCode(isc_update_conflict) ||
         hasCode(isc_lock_timeout);
}

bool DbError::isDuplicateKey() const { return hasCode(isc_no_dup) || hasCode(isc_unique_key_violation); }

bool DbError::isConnectionLost() const { return lostConnection(codes_); }

bool DbError::isUnencodable() const { return hasCode(isc_transliteration_failed); }

}  // namespace platform::db
