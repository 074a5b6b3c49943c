#pragma once
// The update service: its lifecycle, log, the two timers and the pipe commands.

#include "platform/io/NamedLock.h"
#include "updater/UpdateSteps.h"
#include "updater/qnvcommon/Pipes.h"
#include "updater/qnvcommon/RunFiles.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

// The service's machine-wide key and its clients' subkeys.
inline constexpr const char* kQNVKey = "\\Software\\brimal\\QNV";
// The name under which the registry stand-in keeps a key's default value.
inline constexpr const char* kDefaultValue = "";
// The service's own version, written beside it at every start.
inline constexpr const char* kQNVVersion = "1.0.110";
// The group whose members may use the service, unless the setting "Grupa" names another.
inline constexpr const char* kServiceGroup = "qnv";
// The machine-wide value listing the site's update servers (separated by ";" or blanks)
// that an account other than root may name.
inline constexpr const char* kSiteServersValue = "SerweryAktualizacji";
inline constexpr qint64 kLogRotateBytes = 52428800;
// Earlier generations a log keeps: ".bak", then ".2.bak" and so on, the oldest last.
inline constexpr int kLogGenerations = 5;
// What an account other than root may have logged: this many lines or bytes at once,
// given back over an hour; beyond it lines are left out and counted.
inline constexpr int kAccountLogLines = 200;
inline constexpr qint64 kAccountLogBytes = 262144;
inline constexpr int kAccountLogRefillMs = 3600000;
// A line an operator reports, and a command as logged, are cut to this many characters.
inline constexpr int kOperatorLineChars = 4000;
inline constexpr int kLoggedCommandChars = 1000;
// The error every long operation ends with once the service is stopping.
inline constexpr const char* kUnexpectedEnd = "Niespodziewane zakończenie programu !!!";

// Full path of the service's executable (in the program folder).
QString ServiceExecutablePath();
// The log beside the executable: its path with the extension ".log".
QString ServiceLogFile();
// The file's size in bytes, -1 when there is none.
qint64 FileSizeByName(const QString& file);
// Appends "yyyy-mm-dd hh:nn:ss " + text as one line, first renaming a log larger than
// 52,428,800 bytes to ".bak" (the earlier ones moving down a generation). Lines from
// several threads never interleave.
void LogToFile(const QString& text, const QString& file);
// "konto <uid> (<name>)": who sent a command.
QString SenderText(long uid);
// Control characters shown as "\r", "\n", "\t" or "\xNN", so the text stays one line.
QString EscapedForLog(const QString& text);
// LogToFile into the service log with the thread id "%5d " before the text.
void ServiceLog(const QString& text);
// The log of what the operators' side (the updater window, the forwarder) reports: beside
// the service log, root's, readable by the service's group. Only the service writes it.
QString OperatorLogFile();
// Makes the operators' log with its owner, group and mode (the service, at its start).
void PrepareOperatorLog(long group);
// The pipe command "LOG text": the service writes text into the operators' log.
inline constexpr const char* kOperatorLogCommand = "LOG";
// Writes text into the operators' log as reported by the account uid, within the
// account's budget; the log, made anew after a rotation, keeps its group and mode.
void WriteOperatorLog(const QString& text, long uid);
// Into the service log when run by root; otherwise sent to the service, which writes it
// into the operators' log naming the account the connection comes from.
void OperatorLog(const QString& text);

class EQNVError : public std::runtime_error {
 public:
  explicit EQNVError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A client's installation lock owned, with its mark up for the client to see.
struct InstallationLock {
  explicit InstallationLock(const QString& instance);
  platform::io::NamedLock lock;
  std::optional<ServiceMark> mark;
};

class TQNVsrv : public QObject {
  Q_OBJECT

 public:
  explicit TQNVsrv(std::shared_ptr<qnv::UpdateSteps> steps = {}, QObject* parent = nullptr);
  ~TQNVsrv() override;

  // Prepares the version file, the registry, the pipe and the service lock and arms the
  // timers; false (logged) when the service cannot run.
  bool ServiceStart();
  // Stops long operations, frees the pipe server (a running command finishes first)
  // and waits for the timer handlers.
  void ServiceStop();

  // The command handler; runs on the pipe server's thread. The sender's account is
  // the connection's; a call from within the service counts as the service's own.
  void PipeServerReceivedData(const QString& AData);
  void PipeServerReceivedData(const QString& AData, long clientUid);

  // Logs text to the service log, then raises it.
  [[noreturn]] void LogAndRaise(const QString& text);
  // Waits until no program of the instance holds a run file.
  void WaitProgramGone(const QString& instance);
  // Waits until owning the lock (or all of them), raising once the service is stopping.
  void WaitForHandle(platform::io::NamedLock& lock);
  // limitMs >= 0 ends the wait with an error after that long.
  void WaitForHandles(const std::vector<platform::io::NamedLock*>& locks, int limitMs = -1);
  // Holds the installation lock (" UpdateUpdateLock") of the client whose folder this is,
  // for changing its prepared version; none for a folder of no client (the service's own).
  // Raises once the service is stopping or the wait passes its limit.
  std::unique_ptr<InstallationLock> LockInstallation(const QString& folder);
  // Raises the stop error when the service is stopping.
  void CheckStopping() const;

  int DoPrepareUpdate(const QString& address, const QString& folder);
  void DoUpdate(const QString& folder, const QString& program);

  // Set when the service stops; may be set from a signal handler.
  std::atomic<bool> Zamykanie{false};
  QTimer Timer1;
  QTimer Timer2;

 public slots:
  void Timer1Timer();
  void Timer2Timer();

 private:
  long serviceGroup();
  void secureLockFolder(long group);
  void secureRuntimeFolder(long group);
  std::function<bool()> stopping();
  void bringSchedulerForward();
  void finishInterruptedInstallations();
  void finishTimer(QTimer& timer, std::atomic<bool>& running);
  void logSkip(const QString& K, const QString& cause, bool everyRun);
  void clearSkip(const QString& K);

  std::shared_ptr<qnv::UpdateSteps> steps_;
  std::unique_ptr<TPBPipeServer> PipeServer;
  bool takeServiceLock(QString& why);
  void dropServiceLock();

  int serviceLockFd_ = -1;
  std::atomic<bool> timer1Running_{false};
  std::atomic<bool> timer2Running_{false};
  // The cause last told for each client the scheduler left out.
  std::mutex skipMutex_;
  QMap<QString, QString> skipTold_;
};
