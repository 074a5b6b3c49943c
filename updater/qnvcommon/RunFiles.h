#pragma once
// What the point of sale and the service know of each other across accounts. Each running
// program holds a run file of its own in the machine's lock folder: made by its account
// under a name nobody can take in advance, closed to every other account, held (flock)
// while it runs. The service (root) looks at them one by one. The service's own locks are
// in a folder only it can open; what a program must know of the service it reads from
// marks only the service writes, in the service's own folder.

#include <QString>
#include <QStringList>
#include <vector>

// The service's own lock folder: the service's account's alone.
QString QNVLockFolder();

// A running program's run file.
class RunFile final {
 public:
  RunFile() = default;
  ~RunFile() { release(); }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Makes and holds a run file for the instance name; false with why when the lock folder
  // cannot take one.
  bool take(const QString& instance, QString* why = nullptr);
  bool isHeld() const { return fd_ >= 0; }
  // Removes the file and lets it go.
  void release();

 private:
  int dir_ = -1;
  int fd_ = -1;
  QByteArray name_;
};

// A run file held now, and whose it is.
struct RunHolder {
  unsigned uid = 0;
  QString file;
};

// The run files of the instance held now. The folder's owner (the service) removes what it
// meets under the instance's run names that is no held run file of its account alone.
std::vector<RunHolder> ProgramHolders(const QString& instance);
inline bool ProgramRunning(const QString& instance) { return !ProgramHolders(instance).empty(); }
// Clears the lock folder of everything but held run files (the service, at its start);
// what went, one line each.
QStringList ClearLockFolder();

// Marks the service keeps for a client while it works on it; a client only reads them.
inline constexpr const char* kMarkPreparing = "przygotowanie";   // a preparation under way
inline constexpr const char* kMarkLocked = "blokada";            // a preparation or installation holds the client
inline constexpr const char* kMarkInstalling = "instalacja";     // the program is closed and its files move
// True while the service has the mark up (a file of the service's account in its folder).
bool ServiceMarked(const QString& instance, const char* mark);

// Puts a mark up for as long as it lives.
class ServiceMark final {
 public:
  ServiceMark(const QString& instance, const char* mark);
  ~ServiceMark();
  ServiceMark(const ServiceMark&) = delete;
  ServiceMark& operator=(const ServiceMark&) = delete;

 private:
  QByteArray file_;
};
