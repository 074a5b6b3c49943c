#pragma once
#include <QString>
#include <QStringList>

namespace platform::process {

// Starts the program (its path) detached from this process, in a session of its own, and
// hands it none of this process's open files but the standard three: a database file or a
// lock this process holds must not stay held by the program it starts, nor by what that
// program starts in turn. A program named without a folder is looked for on the PATH.
// True once the program runs, with its process id in pid when given; false when it cannot
// be started.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory = {},
                   qint64* pid = nullptr);

}  // namespace platform::process
