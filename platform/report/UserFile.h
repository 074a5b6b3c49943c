#pragma once
// Files written for the user (exports, page files): the user's alone, whole or not at all.

#include <QByteArray>
#include <QString>

namespace platform::report {

// Writes the bytes as the file at path, readable and writable by the user alone (0600) from
// its first byte: made beside it under a temporary name, then put in its place whole. A link
// at path is replaced, never written through. False with the reason in Polish.
bool saveUserFile(const QString& path, const QByteArray& bytes, QString* reason);

}  // namespace platform::report
