#pragma once
#include <QString>
#include <functional>

// A machine-wide named lock standing in for a global mutex: two flock'd files in the
// shared lock folder. Every holder keeps a shared lock on "<name>.lock", so the name
// "exists" while any holder is alive; ownership is an exclusive lock on "<name>.own".
// The kernel drops both when a holder dies, so an abandoned lock never stays behind.
// A name is machine-wide, with or without the prefix "Global\"; a name with the prefix
// "Local\" belongs to one logon (the user's account): its files are the user's alone (0600,
// in the user's private runtime folder), so no other account can hold or block it.
// A lock file is opened without blocking and without following a link, and used only when
// it is a regular file of one link, of an account that may share it, with the expected mode;
// anything else found at its name is replaced by the folder's owner (the service, in its
// folder) and taken as held by everyone else, who says whose it is. Nothing found there is
// ever waited on for longer than a moment, nor has its owner or mode changed unless it is
// the opener's own file of one link.
namespace platform::io {

class NamedLock final {
 public:
  explicit NamedLock(const QString& name);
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
  static bool exists(const QString& name, QString* why = nullptr);
  // True while another open of the name owns it (an installation under way, for instance).
  // Only a lock file that may be trusted answers; anything else owns nothing.
  static bool ownedElsewhere(const QString& name);
  // Makes the name's files, so they are the maker's (the service makes them root's) with the
  // right mode and group before any other account could make them.
  static void prepareFiles(const QString& name);
  // Whether the account uid is a member of the group (as its primary group or not).
  static bool isMember(unsigned uid, long group);
  // How this process makes lock files: the mode, and a group to give them (-1 keeps the
  // creator's). The creator's group may use them (0660) unless a program says otherwise;
  // the lock folder gives every file its own group.
  static void setFileAccess(unsigned mode, long group);
  // Makes the shared lock folder (sticky, writable by every account) when it is missing.
  static void prepareFolder();
  // The file that stands for the name, with the suffix ".lock" or ".own".
  static QString fileFor(const QString& name, const QString& suffix);
  // The machine-wide name that stands for a name as the given account sees it.
  static QString nameForAccount(const QString& name, unsigned uid);

 private:
  class Gate;
  int openFile(const QString& suffix);

  QString name_;
  QString given_;  // as given, with its prefix: where the files are
  int holdFd_ = -1;
  int ownFd_ = -1;
  bool owned_ = false;
  QString error_;
};

}  // namespace platform::io
