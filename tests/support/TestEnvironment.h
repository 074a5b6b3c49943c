#pragma once
#include <QString>

// Every test process runs with its data, settings, lock and temporary roots in a fresh
// folder of its own (made by the test main before anything else starts), and every case
// in a fresh folder under it, removed when the case ends.
namespace testenv {

// The fresh folder of the case running now (of the process outside a case).
QString root();
// A new empty folder under root().
QString makeFolder(const QString& name);
// The source tree (for sql/ and fixtures).
QString sourceDir();
QString fixture(const QString& relative);

}  // namespace testenv
