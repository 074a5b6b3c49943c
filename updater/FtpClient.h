#pragma once
// The update server's FTP side: one libcurl handle reused for the version list and the
// archives, passive and byte-exact, with connect and stall time-outs and an overall limit
// for each transfer.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace qnv {

struct Sink;

struct FtpOptions {
  int connectTimeoutMs = 15000;
  // A transfer that moves no byte for this long fails; a slow large one does not.
  int transferTimeoutMs = 15000;
  // What a release can be: a version list is a few lines, an archive the whole program.
  qint64 listLimitBytes = qint64(1) << 20;
  qint64 archiveLimitBytes = qint64(2) << 30;
  // Every transfer ends by these at the latest, however slowly bytes keep coming.
  int listTimeLimitMs = 60000;
  int archiveTimeLimitMs = 3600000;
  // A whole preparation (the list, every archive, unpacking and the version's script)
  // ends by this at the latest, however many archives the list names.
  int preparationTimeLimitMs = 7200000;
};

class FtpClient final {
 public:
  // stop, when given, ends a transfer once it turns true.
  explicit FtpClient(const std::atomic<bool>* stop = nullptr, FtpOptions options = {});
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  void setHost(const QString& host) { host_ = host; }
  void setCredentials(const QString& user, const QString& password);

  // Logs in and opens the folder; raises std::runtime_error on failure.
  void Connect(const QString& folder);
  bool Connected() const { return connected_; }
  // The file at a server path ("/folder/name") into memory or into a local file; a file
  // larger than maxBytes fails the transfer.
  QByteArray Get(const QString& serverPath, qint64 maxBytes);
  void Get(const QString& serverPath, const QString& localFile, qint64 maxBytes);
  // The size the server gives for a file, -1 when it gives none.
  qint64 Size(const QString& serverPath);
  void Disconnect();

 private:
  QString urlFor(const QString& serverPath) const;
  void performInto(const QString& serverPath, Sink& sink, int timeLimitMs);
  void perform(const QString& what);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  const std::atomic<bool>* stop_;
  FtpOptions options_;
  QString host_;
  QByteArray user_;
  QByteArray password_;
  bool connected_ = false;
};

// The update server's account, kept scrambled in the program.
QString updateServerUser();
QString updateServerPassword();
// The service's position-dependent byte shift, the same both ways.
QByteArray Scramble(const QByteArray& plain);
QByteArray Unscramble(const QByteArray& scrambled);

}  // namespace qnv
