#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// Windows code page 1250 (Central European), the encoding of the shared database,
// of older settings files and of device texts.
namespace platform::cp1250 {

// A byte the code page leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98) becomes a
// private-use character that encodes back to the same byte.
QString decode(const QByteArray& bytes);
// nullopt when a character has no place in the code page.
std::optional<QByteArray> encode(const QString& text);
// Writes one byte per character to out (room for text.size() bytes); false, with out
// partly written, when a character has no place in the code page.
bool encodeTo(QStringView text, char* out);
// Normalised to NFC first; characters without a place then become the replacement byte.
QByteArray encodeLossy(const QString& text, char replacement = '?');
// True when every character can be encoded.
bool canEncode(const QString& text);
// The text with each character the code page lacks (a surrogate pair counting as one)
// replaced, so it can be stored; the others are kept.
QString fitting(const QString& text, QChar replacement = QLatin1Char('?'));
// The characters of the text the code page lacks, each once, in order of appearance.
QString unencodable(const QString& text);

}  // namespace platform::cp1250
