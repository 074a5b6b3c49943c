#pragma once
#include "platform/report/Page.h"

#include <QString>

class QIODevice;

namespace platform::report {

// The pages (firstPage to lastPage, from 0; -1 for the last) as a PDF, each page with its
// own size and orientation.
bool writePdf(const Document& document, QIODevice& out, int firstPage = 0, int lastPage = -1);
bool writePdf(const Document& document, const QString& path, QString* error = nullptr);

}  // namespace platform::report
