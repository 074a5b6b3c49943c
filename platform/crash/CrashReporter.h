#pragma once
#include <QString>
#include <QStringList>

// Crash reports: a fatal signal or an uncaught exception writes a file into a folder with
// the program's name, the reason, the program's own lines (who works where, on which
// database) and a backtrace, then lets the process die as it would have. Nothing may be
// looked up while crashing, so the program's lines are rendered in advance.
namespace platform::crash {

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and std::terminate.
// On the calling thread (the main thread) they run on a stack of their own, so an
// overflowed stack still leaves its report.
// Reports go to folder (created when missing) as "crash-<pid>-<seconds>.txt".
void install(const QString& folder, const QString& programName);
// Replaces the program's lines of the next report.
void setCustomLines(const QStringList& lines);
// The lines a report would carry now (for tests).
QStringList customLines();

}  // namespace platform::crash
