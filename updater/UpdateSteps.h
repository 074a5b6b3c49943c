#pragma once
#include "updater/FtpClient.h"
#include "updater/Unpacker.h"
#include "updater/qnvcommon/Pipes.h"

#include <QString>
#include <atomic>

class TQNVsrv;

namespace qnv {

// What the service does with a client's update beyond its own bookkeeping: fetching
// and preparing a version, installing it, and updating the service itself. The
// service calls these from its scheduler, its UPDATE command and its self-update timer.
class UpdateSteps {
 public:
  virtual ~UpdateSteps() = default;
  // Prepares the newest version found at address in folder's "Update" folder: 1 when
  // one is prepared (now or earlier), 0 when nothing newer was found, -1 on failure
  // (logged).
  virtual int DoPrepareUpdate(TQNVsrv& service, const QString& address, const QString& folder) = 0;
  // Installs the prepared version of the program in folder; its failures go to the
  // folder's "Update.log" and the service log.
  virtual void DoUpdate(TQNVsrv& service, const QString& folder, const QString& program) = 0;
  // One run of the service's own update; raises on failure.
  virtual void SelfUpdate(TQNVsrv& service) = 0;
};

// The real steps: FTP, archives, scripts and file moves.
class FileUpdateSteps final : public UpdateSteps {
 public:
  // Room left free on the program's disk beyond what a version unpacks to.
  static constexpr qint64 kDefaultSpaceReserveBytes = qint64(64) << 20;

  explicit FileUpdateSteps(FtpOptions ftp = {}, qint64 unpackLimitBytes = ArchiveUnpacker::kDefaultLimitBytes,
                           qint64 spaceReserveBytes = kDefaultSpaceReserveBytes)
      : ftp_(ftp), unpackLimit_(unpackLimitBytes), spaceReserve_(spaceReserveBytes) {}
  int DoPrepareUpdate(TQNVsrv& service, const QString& address, const QString& folder) override;
  void DoUpdate(TQNVsrv& service, const QString& folder, const QString& program) override;
  void SelfUpdate(TQNVsrv& service) override;

 private:
  FtpOptions ftp_;
  qint64 unpackLimit_;
  qint64 spaceReserve_;
};

// The version's scripts, run with /bin/sh.
inline constexpr const char* kPreUpdateScript = "pre_update.cmd";
inline constexpr const char* kPostUpdateScript = "post_update.cmd";
inline constexpr const char* kSelfUpdateScript = "update.cmd";
// The line added to an installation log when the installation went wrong.
inline constexpr const char* kInstallWarning = "               UWAGA: aktualizacja wykonana z błędami !!!!";

// A program folder opened once, after every folder on its path from "/" down was found
// root's (the service's account's) and writable by nobody else, with no link on the way.
// On the way (not the folder itself) a root's folder with the sticky bit, such as /tmp,
// passes too: nobody else can move root's entries there. Every step after works relative
// to this handle, so whatever stands at the path later changes nothing.
class TrustedFolder final {
 public:
  // Raises EQNVError saying which folder failed and why.
  explicit TrustedFolder(const QString& folder);
  ~TrustedFolder();
  TrustedFolder(const TrustedFolder&) = delete;
  TrustedFolder& operator=(const TrustedFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Raises unless the program folder is trusted as above: root's writes there must not be
// steered by anyone else.
void RequireTrustedFolder(const QString& folder);
// WriteVersionFile for the file name in an open folder.
bool WriteVersionFileAt(int folder, const QString& name, const QStringList& lines);


// "ftp://host:port/folder" → host and folder ("/" at least, always ending with "/").
void SplitAddress(const QString& address, QString& host, QString& folder);

// Deletes a file, retrying up to 50 times 100 ms apart; true when a deletion succeeded.
bool DeleteFileRetry(const QString& file);
// Moves every file of source into destination, folder by folder, leaving out folders
// named "Update" and hidden entries; problems go to log and the service log. True when
// every file was moved. The source's top folder stays, and so does its top-level file
// named last, which the caller moves when all else is in place.
bool MoveDir(const QString& source, const QString& destination, const QString& log, const QString& last = {});
// True when the folder's "Update" still holds something an installation would move.
bool FilesLeftToInstall(const QString& folder);
// True while an installation into folder has begun and not ended.
bool InstallationUnfinished(const QString& folder);
// Runs folder/script with /bin/sh in folder with one argument, no input and its output
// appended to log. The exit code; 1 when it cannot start; 259 when the service began
// stopping first. An empty log is deleted.
int Exec(const QString& folder, const QString& script, const QString& log, const QString& argument,
         const std::atomic<bool>* stop = nullptr);

// The machine-wide value naming the maker's update host for the service itself.
inline constexpr const char* kSelfUpdateHostValue = "SerwerQNV";
// The folder on that host holding the service's versions.
inline constexpr const char* kSelfUpdateFolder = "/programy/QNV/aktualizacje/";
// The service's unit, which the self-update script stops and starts.
inline constexpr const char* kServiceUnit = "qnv.service";
// The self-update script for the service folder (with its trailing separator).
QString SelfUpdateScriptText(const QString& serviceFolder);
// Starts /bin/sh script in a session of its own, not waiting for it; false (errorText
// set) when it could not start.
bool StartDetachedScript(const QString& script, QString* errorText = nullptr);

}  // namespace qnv
