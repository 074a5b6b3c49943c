#pragma once
// Files and addresses open only in a graphical program the desktop registers for their type.
// The desktop's own opener (xdg-open, xdg-email) falls through, on a machine without such a
// program, to mailcap and a terminal emulator: a shell over a touch-only till that nobody can
// close. So the program is chosen here and started directly, or nothing is started.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace platform::desktop {

struct Program {
  QString id;          // the desktop entry's id, "org.example.Calc.desktop"
  QString entry;       // its file
  QString name;
  QString icon;
  QString exec;        // the Exec line as written
  QString executable;  // the program's path
};

// The desktop entry of that id in the applications folders (the user's first); empty when none.
QString findEntry(const QString& id);
// The entry read as a program to start: none when it is hidden, not an application, runs in a
// terminal, is a terminal emulator, a shell or an opener that falls through to one, or its
// program is not installed.
std::optional<Program> graphicalProgram(const QString& entryFile);
// The graphical program the desktop names as the default for the type ("xdg-mime query
// default"), else for the types it is a kind of (a text editor for CSV); none otherwise.
std::optional<Program> programFor(const QString& mimeType);
// The type of the file by its name, else its content.
QString fileType(const QString& path);

// The program and its arguments for the files or addresses: the Exec line split as desktop
// entries quote it, its field codes filled in.
QStringList commandLine(const Program& program, const QList<QUrl>& targets);

// Started with the program registered for the file's type; false when there is none or it
// could not start (nothing else is tried).
bool openFile(const QString& path);
// An address with the program registered for its scheme ("x-scheme-handler/https"); a file
// address as a file.
bool openUrl(const QUrl& url);

// The graphical mail program: the default for "mailto:" addresses.
std::optional<Program> mailProgram();
// Opens the mail program's compose window with the message for the user to finish and send;
// false when it could not start.
bool composeMail(const Program& program, const QString& subject, const QString& body, const QStringList& attachments,
                 const QString& recipient);

}  // namespace platform::desktop
