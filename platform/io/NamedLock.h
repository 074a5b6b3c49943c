#pragma once
#include <QString>
#include <functional>

// A named lock standing in for a mutex: two flock'd files in a lock folder. Every holder
// keeps a shared lock on "<name>.lock", so the name "exists" while any holder is alive;
// ownership is an exclusive lock on "<name>.own". The kernel drops both when a holder dies,
// so an abandoned lock never stays behind.
// A lock file is its maker's alone (0600): no other account can open, hold, link or judge
// it, so a lock is shared only by the processes of one account. A name with the prefix
// "Local\" lives in the user's private runtime folder; other names in the folder given, or
// in the machine's lock folder. A lock file is opened without blocking and without
// following a link, and used only when it is a regular file of one link of this account;
// anything else found at its name is replaced by the folder's owner and taken as held by
// everyone else, who is told what it is and whose.
namespace platform::io {

class NamedLock final {
 public:
  // folder: where its files are; empty for the name's own folder (see above).
  explicit NamedLock(const QString& name, const QString& folder = {});
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  const QString& name() const { return name_; }

  // Makes the name exist for as long as this object holds it. existed tells whether
  // another holder had it already. False (with errorString, naming the file's owner) when
  // the lock file cannot be opened, is not one this account may trust, or cannot be locked.
  // The wait for a creator's gate or a holder's probe lasts a moment at most (a file held
  // longer is held on purpose by someone who may open it: false), and ends sooner once
  // stop turns true.
  bool create(bool* existed = nullptr, const std::function<bool()>& stop = {});
  bool isCreated() const { return holdFd_ >= 0; }

  // Takes ownership without waiting.
  bool tryOwn();
  // Waits for ownership in slices, asking stop between them; false when stopped or
  // when the file cannot be opened.
  bool waitOwn(const std::function<bool()>& stop, int sliceMs = 50);
  bool isOwned() const { return owned_; }
  void release();

  // Releases ownership and stops holding the name.
  void close();

  QString errorString() const { return error_; }

  // True while any holder has the name. A lock file this process may not open or judge
  // counts as existing, as an access-denied answer would; why then says what was found and
  // whose it is. The folder's owner removes what is no lock file at all and looks on.
  static bool exists(const QString& name, QString* why = nullptr, const QString& folder = {});
  // True while another open of the name owns it. Only a lock file that may be trusted
  // answers; anything else owns nothing.
  static bool ownedElsewhere(const QString& name, const QString& folder = {});
  // Makes the lock folder (sticky, writable by every account) when it is missing and the
  // folder it stands in is this account's own; never the machine's shared one.
  static void prepareFolder();
  // The file that stands for the name, with the suffix ".lock" or ".own" (or none).
  static QString fileFor(const QString& name, const QString& suffix, const QString& folder = {});
  // The machine-wide name that stands for a name as the given account sees it.
  static QString nameForAccount(const QString& name, unsigned uid);

 private:
  class Gate;
  int openFile(const QString& suffix);

  QString name_;
  QString given_;  // as given, with its prefix: where the files are
  QString folder_;
  int holdFd_ = -1;
  int ownFd_ = -1;
  bool owned_ = false;
  QString error_;
};

}  // namespace platform::io
