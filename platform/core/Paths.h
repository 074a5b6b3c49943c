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
// Per-user certificates offered for signing: $XDG_DATA_HOME/brimal/certs.
QString certificateFolder();
// A private (0700) folder for temporary files, created on first use.
QString temporaryFolder();

// Creates the folder and its parents; true when it exists afterwards.
bool ensureFolder(const QString& path, bool privateToUser = false);

}  // namespace platform::paths
