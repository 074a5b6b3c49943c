/*
 * A small scanner shared by parseParameters and splitScript. skipQuotedOrComment measures quoted
 * text, q-quoted text and comments, so both callers copy those unchanged and look for parameters,
 * words and terminators only outside them. parseParameters rewrites each ":NAME" as "?" and
 * records the names in order. splitScript tracks BEGIN/CASE ... END depth and the current SET TERM
 * terminator while it builds each statement, and flushes at every terminator it accepts.
 * identifier checks names that are pasted into statement text.
 */
#include "platform/db/SqlText.h"

#include "platform/db/DbError.h"

#include <QRegularExpression>

namespace platform::db::sql {

namespace {

// "$" counts as a name character, as in system names such as RDB$DATABASE.
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Length of a quoted run or comment starting at i, or 0 when none starts there.
qsizetype skipQuotedOrComment(const QString& s, qsizetype i) {
  const qsizetype n = s.size();
  // Callers only pass i < n.
  const QChar c = s[i];
  if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
    qsizetype j = i + 1;
    while (j < n) {
      if (s[j] == c) {
        // For example, 'it''s' stays one quoted run.
        if (j + 1 < n && s[j + 1] == c) {
          j += 2;  // doubled quote inside
          continue;
        }
        return j + 1 - i;
      }
      ++j;
    }
    // An unclosed quote runs to the end of the text, so nothing after it is scanned.
    return n - i;
  }
  if ((c == QLatin1Char('q') || c == QLatin1Char('Q')) && i + 2 < n && s[i + 1] == QLatin1Char('\'') &&
      (i == 0 || !isNameChar(s[i - 1]))) {
    const QChar open = s[i + 2];
    QChar close = open;
    // Brackets close with their partner, and any other delimiter closes with itself, so q'!it's!'
    // ends at "!'".
    if (open == QLatin1Char('(')) close = QLatin1Char(')');
    else if (open == QLatin1Char('[')) close = QLatin1Char(']');
    else if (open == QLatin1Char('{')) close = QLatin1Char('}');
    else if (open == QLatin1Char('<')) close = QLatin1Char('>');
    // q'{a}' at i 0 finds "}" at 4 followed by the quote at 5 and returns 6, the whole run.
    for (qsizetype j = i + 3; j + 1 < n; ++j)
      if (s[j] == close && s[j + 1] == QLatin1Char('\'')) return j + 2 - i;
    return n - i;
  }
  if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
    // The newline is not counted, so it is copied as an ordinary character and still separates
    // what follows.
    qsizetype j = s.indexOf(QLatin1Char('\n'), i);
    return (j < 0 ? n : j) - i;
  }
  if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
    qsizetype j = s.indexOf(QLatin1String("*/"), i + 2);
    // An unclosed block comment takes the rest of the text.
    return (j < 0 ? n : j + 2) - i;
  }
  return 0;
}

}  // namespace

ParsedStatement parseParameters(const QString& sql) {
  ParsedStatement out;
  out.text.reserve(sql.size());
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    // A ":x" inside quoted text or a comment is copied as it is and is not a parameter.
    if (qsizetype skip = skipQuotedOrComment(sql, i)) {
      out.text += QStringView(sql).mid(i, skip);
      i += skip;
      continue;
    }
    const QChar c = sql[i];
    // "where a = :Id or b = :id" gives "where a = ? or b = ?" with names ID and ID. A colon not
    // followed by a name character stays literal.
    if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql[i + 1])) {
      qsizetype j = i + 1;
      while (j < n && isNameChar(sql[j])) ++j;
      out.names.push_back(sql.mid(i + 1, j - i - 1).toUpper());
      out.text += QLatin1Char('?');
      i = j;
      continue;
    }
    out.text += c;
    ++i;
  }
  return out;
}

QString identifier(const QString& name) {
  const QString t = name.trimmed();
  // "1abc", "a b" and names with non-ASCII letters are refused. The name comes back trimmed with
  // its case kept.
  bool ok = !t.isEmpty() && t[0].isLetter();
  for (QChar c : t) ok = ok && c.unicode() < 128 && isNameChar(c);
  if (!ok) throw DbError(QStringLiteral("Not a valid name: \"%1\"").arg(name));
  return t;
}

QStringList splitScript(const QString& script) {
  QStringList out;
  QString terminator = QStringLiteral(";");
  QString current;
  int depth = 0;  // BEGIN / CASE ... END nesting
  const qsizetype n = script.size();
  static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
  // Resets depth so an unbalanced block cannot spill into the next statement. A SET TERM statement
  // changes the terminator and is never returned.
  auto flush = [&] {
    const QString t = current.trimmed();
    current.clear();
    depth = 0;
    if (t.isEmpty()) return;
    const auto m = setTerm.match(t);
    if (m.hasMatch()) {
      // "SET TERM ^ ;" reaches here as "SET TERM ^", because the old terminator was removed, and
      // makes "^" the terminator.
      terminator = m.captured(1);
      return;
    }
    out << t;
  };
  qsizetype i = 0;
  while (i < n) {
    if (qsizetype skip = skipQuotedOrComment(script, i)) {
      current += QStringView(script).mid(i, skip);
      i += skip;
      continue;
    }
    const QChar c = script[i];
    // Whole words are taken at their start, so "BACKEND" does not count as END, and no terminator
    // is searched for inside a word.
    if (isNameChar(c) && (i == 0 || !isNameChar(script[i - 1]))) {
      qsizetype j = i;
      while (j < n && isNameChar(script[j])) ++j;
      const QString word = script.mid(i, j - i).toUpper();
      // END lowers the depth only when it is above zero, so a stray END cannot make it negative.
      // CASE ... END inside a block keeps the count balanced.
      if (word == QLatin1String("BEGIN") || word == QLatin1String("CASE")) ++depth;
      else if (word == QLatin1String("END") && depth > 0) --depth;
      current += QStringView(script).mid(i, j - i);
      i = j;
      continue;
    }
    // "SET TERM x ;" ends at the old terminator; a custom terminator ends a statement at any depth.
    if (QStringView(script).mid(i).startsWith(terminator) &&
        (terminator != QLatin1String(";") || depth == 0 ||
         current.trimmed().startsWith(QLatin1String("SET TERM"), Qt::CaseInsensitive))) {
      i += terminator.size();
      flush();
      continue;
    }
    current += c;
    ++i;
  }
  // A last statement with no terminator is still returned.
  flush();
  return out;
}

}  // namespace platform::db::sql
