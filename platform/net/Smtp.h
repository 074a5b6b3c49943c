#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace platform::net {

struct MailAddress {
  QString name;     // display name, may be empty
  QString address;
};

struct MailMessage {
  MailAddress from;
  MailAddress replyTo;            // left out when the address is empty
  QList<MailAddress> to;
  QList<MailAddress> bcc;         // in the envelope only, never in the headers
  QString subject;
  QDateTime date;
  QString userAgent;              // left out when empty
  QByteArray htmlBody;            // already in htmlCharset
  QByteArray htmlCharset = "UTF-8";
  QStringList attachments;        // file paths, sent under their file names
};

struct SmtpServer {
  QString host;
  int port = 587;
  QString user;                   // no login when empty
  QString password;
  // Issuers trusted in place of the system's (empty: the system's).
  QString caFile;
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds totalTimeout{60000};
  const std::atomic<bool>* cancel = nullptr;
};

struct SmtpResult {
  // The step that failed; None when the mail was accepted by the server.
  // Tls: a login was due and the server offers no TLS, so nothing of it was sent.
  enum class Stage { None, Prepare, Connect, Tls, Authenticate, Send } failed = Stage::None;
  QString detail;
  bool ok() const { return failed == Stage::None; }
};

// Sends one mail, with a login when a user is given. A login goes only over TLS: port 465
// speaks it from the start, any other port must offer STARTTLS, else the mail is not sent.
// Without a login STARTTLS is used when offered.
SmtpResult sendMail(const SmtpServer& server, const MailMessage& message);

// "=?UTF-8?B?...?=" when the text is not plain ASCII.
QByteArray encodeHeaderWord(const QString& text);
// RFC 5322 date, English names, numeric zone.
QByteArray formatMailDate(const QDateTime& when);

}  // namespace platform::net
