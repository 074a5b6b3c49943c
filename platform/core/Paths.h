#pragma once
#include <QString>

// Where the programs keep their files. Every root can be redirected through the
// environment, so tests and several installations never share a real folder.
namespace platform::paths {

// The folder of the running executable (OSTRELIA_PROGRAM_DIR overrides).
QString programFolder();
// Per-user data folder: $XDG_DATA_HOME/brimal/OstreliaPXD (OSTRELIA_DATA_DIR overrides).
QString userDataFolder();
// Per-user registry file: $XDG_CONFIG_HOME/BRIMAL/registry.ini (BRIMAL_USER_REGISTRY overrides).
QString userRegistryFile();
// Machine-wide registry file: /etc/brimal/registry.ini (BRIMAL_MACHINE_REGISTRY overrides).
QString machineRegistryFile();
// Shared folder of lock files standing in for global mutexes (BRIMAL_LOCK_DIR overrides).
QString lockFolder();
// The user's own folder of per-logon locks and sockets: $XDG_RUNTIME_DIR/brimal when that
// folder is the user's and private, else "run" in the user's data folder. Not created here.
QString userRuntimeFolder();
// The embedded database engine's lock folder: FIREBIRD_LOCK when set, else "firebird" in
// the user's runtime folder (never a name in /tmp that another account could take first).
QString firebirdLockFolder();
// Points FIREBIRD_LOCK of this process (and the programs it starts) at that folder, made
// 0700 when missing. Empty when the folder is the user's own, else why it cannot be used:
// a folder of another account is refused, since its owner could block or read the locks.
QString prepareFirebirdLockFolder();
// Per-user certificates offered for signing: $XDG_DATA_HOME/brimal/certs.
QString certificateFolder();
// A private (0700) folder for temporary files, created on first use.
QString temporaryFolder();

// Creates the folder and its parents; true when it exists afterwards. A private folder is
// made (or narrowed to) 0700.
bool ensureFolder(const QString& path, bool privateToUser = false);
// Creates the folder 0700 and narrows what is in it that grants others anything: folders
// to 0700, files to the owner's bits (0600 for a plain file). Links are left alone.
// True when the folder exists afterwards.
// A folder that is not the user's own or that others share (sticky) is left as it is.
bool makePrivateTree(const QString& path);
// The user's data folder and settings file (with its folder, when the user's own and not
// shared) made private as makePrivateTree does: they hold terminal keys and passwords.
void makeUserFilesPrivate();

}  // namespace platform::paths
