// Version files ("nwersja.inf", the server's "nwersja.txt"): their lines read in any
// encoding, and every version compared with the others.
#include "fuzz/FuzzSupport.h"
#include "updater/qnvcommon/Pipes.h"

#include <QFile>
#include <cstdlib>

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzzsupport::bytes(data, size);
  const QStringList lines = ReadTextLines(bytes);

  const QString path = fuzzsupport::root() + QStringLiteral("/nwersja.inf");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
  }
  int count = 0;
  QString first;
  ReadVersionFile(path, count, first);
  // The file and its bytes read alike.
  if (count != lines.size() || first != (lines.isEmpty() ? QString() : lines.first())) std::abort();

  // A comparison is the opposite of the one the other way round.
  const qsizetype n = std::min<qsizetype>(lines.size(), 8);
  for (qsizetype i = 0; i < n; ++i)
    for (qsizetype j = 0; j < n; ++j)
      if (CompareVersion(lines[i], lines[j]) != -CompareVersion(lines[j], lines[i])) std::abort();
  return 0;
}
