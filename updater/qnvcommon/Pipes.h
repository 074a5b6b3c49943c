#pragma once
// The update service's pipe and the small routines both programs share: the pipe
// server and client, the service-running test, version files and version comparison.

#include "platform/io/LocalMessageServer.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

// The service's own folder for its socket: root's, open to the service's group only
// ("/run/qnv", or QNV_RUNTIME_DIR), so no other account can take the socket's name.
QString QNVRuntimeFolder();
// The service's pipe: the socket "QNVsrv" in that folder, unless QNV_PIPE_NAME names
// another (a path when it holds "/").
QString QNVPipeName();

// A manual-reset event a sender may be told through.
class TEvent final {
 public:
  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // True when set within ms milliseconds.
  bool WaitFor(int ms) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// A pipe failure with its system error code.
// The system's text for a pipe error code, in the operator's language.
QString SysErrorMessage(int code);

class EOSError : public std::runtime_error {
 public:
  EOSError(int code, const QString& message);
  int ErrorCode;
};

// Requests served at once, and how many of them one account (other than root) may have
// open: an installation waiting for its program must not keep anyone else waiting.
inline constexpr int kPipeConnections = 64;
inline constexpr int kPipeRequestsPerAccount = 4;

using TPBPipeServerReceivedDataEvent = std::function<void(const QString& AData)>;

// The pipe server: each connection served on a thread of its own, the 4-byte reply
// after the handler has returned.
class TPBPipeServer final {
 public:
  // Starts listening; raises EOSError when the pipe cannot be made. accessGroup >= 0
  // lets in only root, this account and that group's members; below 0, every account.
  explicit TPBPipeServer(const QString& APath, TPBPipeServerReceivedDataEvent OnReceivedData,
                         std::function<void(const QString&)> OnRefused = {}, long accessGroup = -2);
  // Stops listening; a handler that is running finishes first.
  ~TPBPipeServer();
  TPBPipeServer(const TPBPipeServer&) = delete;
  TPBPipeServer& operator=(const TPBPipeServer&) = delete;

  const QString& Path() const { return FPath; }

 private:
  QString FPath;
  platform::io::LocalMessageServer FServer;
};

// How long a sender waits for the service's reply unless told otherwise; an
// installation is waited for without a limit.
inline constexpr int kPipeReplyTimeoutMs = 30000;
inline constexpr int kPipeNoReplyLimit = -1;

class TPBPipeClient final {
 public:
  explicit TPBPipeClient(const QString& APath) : FPath(APath) {}

  // Sends on a thread of its own and returns at once. The outcome reaches the caller
  // only through AError (0 or the error code) and ADoneEvent, each optional.
  static void SendDataAsync(const QString& APath, const QString& AData, std::shared_ptr<TEvent> ADoneEvent = {},
                            std::shared_ptr<std::atomic<int>> AError = {},
                            int replyTimeoutMs = kPipeReplyTimeoutMs);
  // Sends and waits, calling WaitProc every 10 ms; raises EOSError on failure.
  static void SendData(const QString& APath, const QString& AData, const std::function<void()>& WaitProc = {},
                       int replyTimeoutMs = kPipeReplyTimeoutMs);

  void SendDataAsync(const QString& AData, std::shared_ptr<TEvent> ADoneEvent = {},
                     std::shared_ptr<std::atomic<int>> AError = {}) const {
    SendDataAsync(FPath, AData, std::move(ADoneEvent), std::move(AError));
  }
  void SendData(const QString& AData, const std::function<void()>& WaitProc = {}) const {
    SendData(FPath, AData, WaitProc);
  }

  // Waits up to ms for the sending threads still running; true when none is left.
  static bool WaitForSenders(int ms);

 private:
  QString FPath;
};

// The service's own lock, held while it runs: root's alone (0600) in the service's folder,
// so no other account can hold it or keep the service from taking it.
QString QNVServiceLockFile();
// True while the service holds its lock. A lock file this account may not open counts as
// held (an access-denied answer would); the service removes it when it stops.
bool IsServiceRunning();
// True while any holder has the service's named lock (in its own lock folder).
bool MutexExists(const QString& name);

// Reads a version file: Count -1 and an empty first line when it is missing, else the
// number of lines and the first one. Never raises.
void ReadVersionFile(const QString& FileName, int& Count, QString& FirstLine);
void ReadVersionLine(const QString& FileName, QString& FirstLine);
// A text file's lines: a byte-order mark decides the encoding, else UTF-8 when valid,
// else CP1250; CR LF, LF or CR end a line and a break at the very end adds none.
QStringList ReadTextLines(const QByteArray& bytes);
// Writes versions one a line, with CR LF, replacing the file whole.
bool WriteVersionFile(const QString& FileName, const QStringList& Lines);

// The record of an installation in progress, in the program folder; while it is there
// the installation is finished before anything else is done with the program.
inline constexpr const char* kInstallJournal = ".instalacja_w_toku";

// 1 when A is the later version, -1 when B is, 0 when they are equal.
int CompareVersion(const QString& A, const QString& B);
int MaxOf(int A, int B);
