#pragma once
// The page file (".QRP"): recorded pages saved in a format of our own. A file is
// untrusted input: every count, length and index is checked before anything is made.

#include "platform/report/Page.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::report {

QByteArray encodePages(const Document& document);
// Null with the reason (Polish) for anything but a whole, consistent file.
std::optional<Document> decodePages(const QByteArray& bytes, QString* error = nullptr);

bool savePageFile(const Document& document, const QString& path, QString* error = nullptr);
std::optional<Document> loadPageFile(const QString& path, QString* error = nullptr);

}  // namespace platform::report
