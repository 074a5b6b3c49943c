/*
 * Builds the POLCARD terminal's message texts and scripts on top of ScriptedPeer. Each text goes
 * out behind a two-byte big-endian length, and expectations compare against the framed bytes the
 * register sends. The ready-made conversations chain the opening, the payment, one result and the
 * end, then fall silent. wholeMessage is the peer's framer: it tells the peer where one message
 * ends in the bytes received so far.
 */
#include "tests/sim/PolcardTerminal.h"

namespace sim {
namespace {

// Returns 0 until the two length bytes and that many text bytes have arrived, then the whole size;
// e.g. 0x00 0x0B followed by 11 bytes gives 13, and any bytes beyond are left for the next call.
qsizetype wholeMessage(const QByteArray& p) {
  if (p.size() < 2) return 0;
  const qsizetype n = (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
  return p.size() < 2 + n ? 0 : 2 + n;
}

// Zero-padded decimal of a fixed width; a value with more digits than width comes out unshortened.
QString digits(qint64 value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

}  // namespace

// High byte then low byte of the Latin-1 length; e.g. a 300-byte text starts 0x01 0x2C.
QByteArray PolcardTerminal::frame(const QString& text) {
  const QByteArray t = text.toLatin1();
  QByteArray m;
  m.append(static_cast<char>(t.size() / 256)).append(static_cast<char>(t.size() % 256)).append(t);
  return m;
}

// The text's length as three digits precedes it; e.g. an 11-character text gives "011", and a
// 30-second timeout gives "030".
QString PolcardTerminal::prompt(const QString& text, int kind, int timeoutS, QChar flag) {
  return QStringLiteral("|2820010|%1|%2|%3|%4|%5|")
      .arg(digits(text.size(), 3), text, QString(flag), QString::number(kind), digits(timeoutS, 3));
}

// The data length is written as four digits, so an empty data field gives "0000".
QString PolcardTerminal::result(const QString& packet, const QString& status, const QString& data, QChar sub) {
  return QStringLiteral("|2810000|%1|%2|%3|%4|%5|").arg(packet, QString(sub), status, digits(data.size(), 4), data);
}

QString PolcardTerminal::moreData(const QString& packet, const QString& status, const QString& data, QChar sub) {
  return QStringLiteral("|2810200|%1|%2|%3|%4|%5|").arg(packet, QString(sub), status, digits(data.size(), 4), data);
}

// Tag, then the value's byte count in uppercase hex padded to two or four digits, then the value
// in uppercase hex; e.g. a 3-byte value with lengthBytes 1 gives tag + "03" + six hex digits.
QString PolcardTerminal::entry(const QString& tag, int lengthBytes, const QByteArray& value) {
  return tag + QString::fromLatin1(QByteArray::number(value.size(), 16).toUpper()).rightJustified(lengthBytes * 2, '0') +
         QString::fromLatin1(value.toHex().toUpper());
}

// The amount is matched exactly, and the result carries packet "000" and status "0000".
PolcardTerminal::Script PolcardTerminal::approving(qint64 grosze, const QString& data) {
  Script s;
  s.opening().expectPayment(grosze).send(result("000", "0000", data)).send(end()).silence();
  return s;
}

PolcardTerminal::Script PolcardTerminal::approvingAny(const QString& data) {
  Script s;
  s.opening().expectAnyPayment().send(result("000", "0000", data)).send(end()).silence();
  return s;
}

PolcardTerminal::Script PolcardTerminal::declining(qint64 grosze, const QString& status) {
  Script s;
  s.opening().expectPayment(grosze).send(result("000", status, QString())).send(end()).silence();
  return s;
}

PolcardTerminal::PolcardTerminal(double timeScale) : peer_(std::make_unique<ScriptedPeer>(wholeMessage, timeScale)) {}

QStringList PolcardTerminal::heard() const {
  QStringList out;
  // mid(2) drops the two length bytes and keeps only the text.
  for (const ScriptedPeer::Heard& h : peer_->heard()) out << QString::fromLatin1(h.message.mid(2));
  return out;
}

// ---- scripts

PolcardTerminal::Script& PolcardTerminal::Script::expect(const QString& text) {
  // The framed bytes are built once and captured; the text itself is what the peer gets as the
  // step's label.
  const QByteArray m = frame(text);
  peer_.expect(text, [m](const QByteArray& got) { return got == m; });
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::expectPayment(qint64 grosze) {
  return expect(QStringLiteral("|2811011|00|%1|").arg(digits(grosze, 12)));
}

PolcardTerminal::Script& PolcardTerminal::Script::expectAnyPayment() {
  // Only the text after the length is checked, so any amount and any length prefix match.
  peer_.expect(QStringLiteral("a payment"), [](const QByteArray& got) { return got.mid(2).startsWith("|2811011|"); });
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::send(const QString& text) {
  peer_.send(frame(text));
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::sendCut(const QString& text, int bytes) {
  // The count includes the two length bytes, so bytes of 1 sends only half of the length.
  peer_.send(frame(text).left(bytes));
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::delay(int ms) {
  peer_.delay(ms);
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::silence() {
  peer_.silence();
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::close() {
  peer_.close();
  return *this;
}

PolcardTerminal::Script& PolcardTerminal::Script::opening() {
  // Every conversation starts with this exchange before anything else.
  return expect(QStringLiteral("|2841011|0|")).send(ready());
}

}  // namespace sim
