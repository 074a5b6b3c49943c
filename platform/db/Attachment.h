#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Firebird {
class IAttachment;
class IStatement;
class IXpbBuilder;
}

namespace platform::db {

// Where and as whom to connect.
struct ConnectionParameters {
  // A local path opens the database embedded; "host:path", "host/port:path" or "inet://..." go to a server.
  QString database;
  QString user = QStringLiteral("SYSDBA");
  QString password;
  QString role;
  // The connection character set (lc_ctype). Texts stay UTF-8 in memory whatever it is.
  QString charset = QStringLiteral("UTF8");
};

// The one physical attachment to a database. Shared (std::shared_ptr) by the main connection
// and every connection made from it on other threads; detached when the last owner lets go.
// Firebird serialises the calls made on one attachment, so it may be used from several threads.
class Attachment final {
 public:
  static std::shared_ptr<Attachment> open(const ConnectionParameters& parameters);
  // A new database with the given default character set (WIN1250 for the program's databases).
  static std::shared_ptr<Attachment> create(const ConnectionParameters& parameters,
                                            const QString& defaultCharset = QStringLiteral("WIN1250"),
                                            int pageSize = 8192);
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  Firebird::IAttachment* handle() const { return handle_; }
  const ConnectionParameters& parameters() const { return parameters_; }
  // Reached over a link (a server), not a file opened by this process.
  bool remote() const { return remote_; }
  static bool isRemote(const QString& database);

  // Text to and from the bytes of the connection character set. A character that the
  // character set cannot hold raises DbError instead of being replaced.
  QByteArray encode(const QString& text) const;
  // The same into out, reusing its room: for the per-execution path of statements.
  void encodeInto(QStringView text, QByteArray& out) const;
  QString decode(const char* bytes, std::size_t length) const;
  bool isUtf8() const { return utf8_; }
  // Bytes per character of text columns as the server describes them on this connection.
  int bytesPerCharacter() const { return charsetId_ == 4 ? 4 : charsetId_ == 3 ? 3 : 1; }
  unsigned charsetId() const { return charsetId_; }

  // Prepared statements kept for reuse by their text as sent, at most kKeptStatements: room
  // for every text a working day runs (a workstation's main attachment about 110) twice over,
  // at some 40 kB of the server's memory each. Texts run only once (a report's, one with its
  // values written in) never push out the ones a day runs again and again: into a full store
  // a text kept for the first time is not kept, and a text kept again takes the place of the
  // least recently kept of those kept only once. A statement taken is out of the store until
  // kept again, so two users never share one.
  static constexpr std::size_t kKeptStatements = 256;
  // The statement's description, as its user left it, comes back with it.
  Firebird::IStatement* takePrepared(const QByteArray& text, std::shared_ptr<void>* description = nullptr);
  void keepPrepared(const QByteArray& text, Firebird::IStatement* statement,
                    std::shared_ptr<void> description = nullptr);
  std::size_t keptCount() const;

  // Frees left for the next call handed off to a helper (see fb::freeOnServer); run first in it.
  void freeLater(std::function<void()> free) const;
  void freePending() const noexcept;

 private:
  Attachment(Firebird::IAttachment* handle, const ConnectionParameters& parameters);
  [[noreturn]] void refuse(QStringView text) const;
  void freeStatement(Firebird::IStatement* statement) const noexcept;

  static std::shared_ptr<Attachment> attach(const ConnectionParameters& parameters,
                                            const std::function<void(Firebird::IXpbBuilder*)>& more, bool create);

  Firebird::IAttachment* handle_ = nullptr;
  ConnectionParameters parameters_;
  bool remote_ = false;
  bool utf8_ = true;
  unsigned charsetId_ = 0;
  struct Kept {
    QByteArray text;
    Firebird::IStatement* statement;
    std::shared_ptr<void> description;
    bool again;  // its text was kept before
  };
  mutable std::mutex pendingMutex_;
  mutable std::vector<std::function<void()>> pending_;
  mutable std::atomic<bool> anyPending_{false};
  mutable std::mutex keptMutex_;
  std::vector<Kept> kept_;  // oldest first
  QSet<QByteArray> keptBefore_;  // texts kept at least once, bounded
};

}  // namespace platform::db
