// INI files and the registry kept in one: read whole, every value asked, then a value
// written, saved and read back.
#include "fuzz/FuzzSupport.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/Registry.h"

#include <QFile>
#include <cstdlib>

using platform::settings::IniFile;
using platform::settings::Registry;

namespace {

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
}

void readAll(const IniFile& ini) {
  for (const QString& section : ini.sections())
    for (const QString& key : ini.keys(section)) {
      ini.readString(section, key);
      ini.readInteger(section, key, 0);
      ini.readBool(section, key, false);
    }
}

void walk(const Registry& reg, const QString& key, int depth) {
  for (const QString& name : reg.valueNames(key)) reg.readValue(key, name);
  if (depth < 16)
    for (const QString& sub : reg.subkeys(key)) walk(reg, Registry::joinKey(key, sub), depth + 1);
}

}  // namespace

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = fuzzsupport::root() + QStringLiteral("/fuzz.ini");
  write(path, fuzzsupport::bytes(data, size));
  {
    IniFile ini(path);
    readAll(ini);
    // A value written to any file, saved and read again, is the value written.
    const QString value = QStringLiteral("wartość 1, 2");
    ini.writeString(QStringLiteral("Polaczenie"), QStringLiteral("SerwerBaza"), value);
    if (ini.readString(QStringLiteral("polaczenie"), QStringLiteral("serwerbaza")) != value) std::abort();
    if (ini.save()) {
      IniFile again(path);
      if (again.readString(QStringLiteral("Polaczenie"), QStringLiteral("SerwerBaza")) != value) std::abort();
      readAll(again);
    }
  }
  write(path, fuzzsupport::bytes(data, size));
  walk(Registry::atFile(path), QString(), 0);
  return 0;
}
