#pragma once
#include "platform/report/Page.h"

#include <QString>

class QIODevice;

namespace platform::report {

// The pages (firstPage to lastPage, from 0; -1 for the last) as a PDF, each page with its
// own size and orientation.
bool writePdf(const Document& document, QIODevice& out, int firstPage = 0, int lastPage = -1);
bool writePdf(const Document& document, const QString& path, QString* error = nullptr);

struct Certificate;

// The export's PDF file: every page, the title (given, else the document's, else the file's
// name with "_" as blanks), producer "brimal", signed when a certificate is given (its chain
// sought in the folder). Nothing is left behind on failure; the error is the operator's.
bool writePdfFile(const Document& document, const QString& path, const QString& title, const Certificate* signer,
                  const QString& certificateFolder, QString* error);

}  // namespace platform::report
