/*
 * Opens files, addresses and new mail in the desktop's default graphical program, following the
 * freedesktop conventions. programFor asks xdg-mime for the default entry of a type and of each of
 * its ancestors. findEntry locates that .desktop file in the XDG application folders.
 * graphicalProgram reads the file's [Desktop Entry] group and turns down hidden, terminal and
 * refused programs. commandLine expands the Exec line's field codes with the targets, and start
 * passes the resulting words to process::startDetached as a program and its arguments, with no
 * shell in between.
 */
#include "platform/core/DesktopOpen.h"

#include "platform/core/Process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtDebug>

#include <map>

namespace platform::desktop {
namespace {

// Programs that are a terminal, need one, or hand the work on to whatever the system has
// (which ends in a terminal): never started to open a file or an address.
const QSet<QString>& refused() {
  // isRefused matches these by bare file name, against both the path given and the file it links
  // to.
  static const QSet<QString> names{
      // terminal emulators
      "x-terminal-emulator", "xterm", "uxterm", "lxterm", "koi8rxterm", "gnome-terminal", "gnome-terminal.wrapper",
      "gnome-terminal.real", "kgx", "konsole", "xfce4-terminal", "xfce4-terminal.wrapper", "lxterminal", "mate-terminal",
      "mate-terminal.wrapper", "qterminal", "terminator", "tilix", "tilix.wrapper", "sakura", "terminology", "kitty",
      "alacritty", "foot", "footclient", "wezterm", "urxvt", "urxvtc", "rxvt", "rxvt-unicode", "st", "stterm", "eterm",
      "aterm", "guake", "tilda", "yakuake", "cool-retro-term", "deepin-terminal", "zutty", "xvt",
      // shells and what runs a command line
      "sh", "bash", "dash", "zsh", "ksh", "mksh", "csh", "tcsh", "fish", "busybox", "su", "sudo", "pkexec", "script",
      // openers that fall through to mailcap and a terminal
      "xdg-open", "xdg-email", "run-mailcap", "see", "edit", "compose", "print", "mimeopen", "mimeopen-gui", "open",
      "sensible-browser", "sensible-editor", "sensible-pager", "www-browser", "gio", "gvfs-open", "kde-open", "kde-open5",
      "exo-open",
      // text-mode programs
      "lynx", "links", "links2", "elinks", "w3m", "mutt", "neomutt", "alpine", "pine", "less", "more", "most", "vi", "vim",
      "nvim", "nano", "pico", "jed", "mc", "mcedit", "sc", "visidata", "vd"};
  return names;
}

// The general escapes of a desktop entry's values; the Exec line's own quoting comes after.
QString unescape(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    // A lone backslash at the end of the value is kept as it is.
    if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    const QChar n = value[++i];
    switch (n.unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case '\\': out += QLatin1Char('\\'); break;
      default:
        // An unknown escape is kept as written, backslash included, so splitExec can interpret it.
        out += c;
        out += n;
    }
  }
  return out;
}

// The keys of the entry's [Desktop Entry] group (the first of each name).
std::map<QString, QString> readGroup(const QString& file) {
  std::map<QString, QString> keys;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return keys;
  bool inGroup = false;
  // A desktop entry is a few kilobytes; more is not one.
  const QString text = QString::fromUtf8(f.read(1 << 20));
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Any other group header ends the group, so keys in later groups are ignored.
      inGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq <= 0 skips a line with no '=' and a line with an empty key.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    // A key repeated later is ignored. A localized key such as Name[de] is stored under its own
    // name, which graphicalProgram never reads.
    if (!keys.count(key)) keys[key] = unescape(line.mid(eq + 1).trimmed());
  }
  return keys;
}

struct Word {
  QString text;
  // Set when any part of the word was in quotes, so commandLine treats a quoted "%f" as plain
  // text.
  bool quoted = false;
};

// The Exec line split into words: double quotes hold a word whole, in them a backslash
// keeps the next character.
std::vector<Word> splitExec(const QString& exec) {
  std::vector<Word> words;
  Word current;
  bool inWord = false, inQuotes = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (inQuotes) {
      if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        // Only inside quotes does a backslash escape; outside them it is an ordinary character.
        current.text += exec[++i];
      } else if (c == QLatin1Char('"')) {
        inQuotes = false;
      } else {
        current.text += c;
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      // A quote also starts a word, so "" on its own yields an empty word.
      inQuotes = inWord = current.quoted = true;
    } else if (c.isSpace()) {
      if (inWord) words.push_back(current);
      current = {};
      inWord = false;
    } else {
      current.text += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(current);
  return words;
}

QString resolve(const QString& program) {
  if (program.isEmpty()) return {};
  // A name with a slash is a path and is used only if it is an executable file; a bare name is
  // looked up on PATH.
  if (program.contains(QLatin1Char('/'))) {
    const QFileInfo f(program);
    return f.isFile() && f.isExecutable() ? f.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(program);
}

bool isRefused(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // canonicalFilePath is empty for a missing file, and the empty name matches no refused entry.
  const QString target = QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
  return refused().contains(name) || refused().contains(target);
}

QStringList applicationFolders() {
  QStringList folders;
  const QString home = qEnvironmentVariable("XDG_DATA_HOME");
  // The user's own folder comes first, so its entries win over the system ones in findEntry.
  folders << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
  const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  folders << (dirs.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                             : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts));
  for (QString& f : folders) f += QStringLiteral("/applications");
  return folders;
}

// What the desktop names as the type's default: "xdg-mime query default", within a bound.
QString defaultEntryId(const QString& mimeType) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return {};
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  // Both waits are bounded, and a hung query is killed, so a broken desktop setup cannot block the
  // caller.
  if (!p.waitForStarted(3000)) return {};
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(1000);
    qWarning() << "xdg-mime query default" << mimeType << "did not answer";
    return {};
  }
  const QString id = QString::fromLocal8Bit(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
  // Only a bare .desktop file name is accepted. Any other output gives an empty id, which
  // findEntry turns down.
  if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/'))) return {};
  return id;
}

bool start(const QStringList& command) {
  if (command.isEmpty()) return false;
  return process::startDetached(command.first(), command.mid(1));
}

QString argument(const QUrl& u, bool asFile) { return asFile && u.isLocalFile() ? u.toLocalFile() : u.toString(QUrl::FullyEncoded); }

}  // namespace

QString findEntry(const QString& id) {
  // An empty id (what defaultEntryId returns on failure), one with a slash, or one with a leading
  // dot finds nothing, so a lookup cannot leave the application folders.
  if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.'))) return {};
  for (const QString& folder : applicationFolders()) {
    const QString direct = folder + QLatin1Char('/') + id;
    if (QFileInfo(direct).isFile()) return direct;
    // "kde4-foo.desktop" is kde4/foo.desktop.
    if (!id.contains(QLatin1Char('-'))) continue;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The first folder in XDG order that holds a match wins.
      if (QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-')) == id) return path;
    }
  }
  return {};
}

std::optional<Program> graphicalProgram(const QString& entryFile) {
  const auto keys = readGroup(entryFile);
  const auto value = [&](const char* key) {
    const auto it = keys.find(QString::fromLatin1(key));
    return it == keys.end() ? QString() : it->second;
  };
  if (value("Type") != QLatin1String("Application")) return std::nullopt;
  if (value("Hidden") == QLatin1String("true") || value("Terminal") == QLatin1String("true")) return std::nullopt;
  if (value("Categories").split(QLatin1Char(';')).contains(QStringLiteral("TerminalEmulator"))) return std::nullopt;
  const QString tryExec = value("TryExec");
  // A TryExec that cannot be found, or that is refused, rules the whole entry out.
  if (!tryExec.isEmpty() && (resolve(tryExec).isEmpty() || isRefused(resolve(tryExec)))) return std::nullopt;
  const std::vector<Word> words = splitExec(value("Exec"));
  // "env NAME=value program …": the program is what runs.
  size_t first = 0;
  if (!words.empty() && QFileInfo(words[0].text).fileName() == QLatin1String("env")) {
    first = 1;
    // Example: "env LANG=C firefox %u" skips to index 2. A word starting with '-' stops the skip
    // and is then resolved as the program.
    while (first < words.size() && words[first].text.contains(QLatin1Char('=')) && !words[first].text.startsWith(QLatin1Char('-')))
      ++first;
  }
  if (first >= words.size()) return std::nullopt;
  const QString executable = resolve(words[first].text);
  if (executable.isEmpty() || isRefused(executable)) return std::nullopt;
  // When env was skipped, env itself must also be found.
  if (first > 0 && resolve(words[0].text).isEmpty()) return std::nullopt;
  Program p;
  p.id = QFileInfo(entryFile).fileName();
  p.entry = entryFile;
  p.name = value("Name");
  p.icon = value("Icon");
  p.exec = value("Exec");
  p.executable = executable;
  return p;
}

QString fileType(const QString& path) { return QMimeDatabase().mimeTypeForFile(path).name(); }

std::optional<Program> programFor(const QString& mimeType) {
  QStringList types{mimeType};
  const QMimeType t = QMimeDatabase().mimeTypeForName(mimeType);
  if (t.isValid()) {
    // The type's canonical name comes first, then all its ancestors. An alias given by the caller
    // is put at the very front.
    types = QStringList{t.name()} + t.allAncestors();
    if (t.name() != mimeType) types.prepend(mimeType);
  }
  // Anything is a kind of bytes; a program for bytes is no program for this type.
  types.removeAll(QStringLiteral("application/octet-stream"));
  types.removeDuplicates();
  for (const QString& type : types) {
    const QString entry = findEntry(defaultEntryId(type));
    if (entry.isEmpty()) continue;
    // An entry that fails the checks does not end the search; the next type in the list is tried.
    if (auto p = graphicalProgram(entry)) return p;
    qWarning() << "not opened with" << entry << "for" << type << ": not a graphical program";
  }
  return std::nullopt;
}

QStringList commandLine(const Program& program, const QList<QUrl>& targets) {
  QStringList out;
  bool given = false;
  for (const Word& w : splitExec(program.exec)) {
    // Only a whole, unquoted word of two characters is a field code. A code in quotes or inside a
    // longer word goes to the loop below.
    if (!w.quoted && w.text.size() == 2 && w.text[0] == QLatin1Char('%')) {
      switch (w.text[1].unicode()) {
        case 'f':
        case 'u':
          // %f and %u use only the first target: %f passes a local file as a path, %u passes it as
          // an encoded URL. Either one counts as a place for the targets, even when there are
          // none.
          if (!targets.isEmpty()) out << argument(targets.first(), w.text[1] == QLatin1Char('f'));
          given = true;
          continue;
        case 'F':
        case 'U':
          for (const QUrl& u : targets) out << argument(u, w.text[1] == QLatin1Char('F'));
          given = true;
          continue;
        case 'i':
          // %i becomes two words, and nothing when the entry has no icon.
          if (!program.icon.isEmpty()) out << QStringLiteral("--icon") << program.icon;
          continue;
        case 'c':
          out << program.name;
          continue;
        case 'k':
          out << program.entry;
          continue;
        case '%':
          out << QStringLiteral("%");
          continue;
        default:
          continue;  // the deprecated codes stand for nothing
      }
    }
    // Codes inside a word: "%%" is a percent sign, others go.
    QString text;
    for (qsizetype i = 0; i < w.text.size(); ++i) {
      if (w.text[i] == QLatin1Char('%') && i + 1 < w.text.size()) {
        // Example: "a%fb" becomes "ab" and "100%%" becomes "100%". A '%' that ends the word is
        // kept, because the test needs a following character.
        if (w.text[++i] == QLatin1Char('%')) text += QLatin1Char('%');
        continue;
      }
      text += w.text[i];
    }
    out << text;
  }
  // An Exec line without a place for them still gets what is to be opened.
  if (!given)
    for (const QUrl& u : targets.mid(0, 1)) out << argument(u, true);
  return out;
}

bool openFile(const QString& path) {
  const auto program = programFor(fileType(path));
  // The path is made absolute so that the file URL does not depend on the current folder.
  return program && start(commandLine(*program, {QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())}));
}

bool openUrl(const QUrl& url) {
  if (url.isLocalFile()) return openFile(url.toLocalFile());
  // An address without a scheme has no handler type to look up.
  if (url.scheme().isEmpty()) return false;
  const auto program = programFor(QStringLiteral("x-scheme-handler/") + url.scheme().toLower());
  return program && start(commandLine(*program, {url}));
}

std::optional<Program> mailProgram() { return programFor(QStringLiteral("x-scheme-handler/mailto")); }

bool composeMail(const Program& program, const QString& subject, const QString& body, const QStringList& attachments,
                 const QString& recipient) {
  // Both the name launched and the name its link resolves to are checked, so a wrapper that links
  // to the client is still recognised.
  const QString name = QFileInfo(program.executable).fileName() + QLatin1Char(' ') +
                       QFileInfo(QFileInfo(program.executable).canonicalFilePath()).fileName();
  if (name.contains(QLatin1String("thunderbird")) || name.contains(QLatin1String("icedove")) ||
      name.contains(QLatin1String("betterbird"))) {
    // Its mailto handling takes no attachment; its own compose option does.
    const auto quoted = [](QString v) { return QLatin1Char('\'') + v.replace(QLatin1Char('\''), QChar(0x2019)) + QLatin1Char('\''); };
    QStringList parts;
    if (!recipient.isEmpty()) parts << QStringLiteral("to=") + quoted(recipient);
    if (!subject.isEmpty()) parts << QStringLiteral("subject=") + quoted(subject);
    if (!body.isEmpty()) parts << QStringLiteral("body=") + quoted(body);
    QStringList files;
    // Every byte but "/" encoded: a quote or a comma in a report's name must not end the list.
    for (const QString& a : attachments)
      files << QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(a).absoluteFilePath(), "/"));
    if (!files.isEmpty()) parts << QStringLiteral("attachment=") + quoted(files.join(QLatin1Char(',')));
    // With no targets, commandLine drops %u and appends nothing, which leaves the program and its
    // fixed options in front of -compose.
    return start(commandLine(program, {}) << QStringLiteral("-compose") << parts.join(QLatin1Char(',')));
  }
  QUrl address(QStringLiteral("mailto:") + recipient);
  QUrlQuery query;
  // Subject and body are percent-encoded before they go into the query; attachment paths keep
  // their slashes unencoded.
  if (!subject.isEmpty()) query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
  if (!body.isEmpty()) query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
  for (const QString& a : attachments) query.addQueryItem(QStringLiteral("attach"), QString::fromLatin1(QUrl::toPercentEncoding(a, "/")));
  address.setQuery(query);
  // The mailto address is the only target: %u receives it encoded, and an Exec line without a
  // field code gets it appended.
  return start(commandLine(program, {address}));
}

}  // namespace platform::desktop
