/*
 * Holds the three hooks through which drivers reach the program, each in a function-local static
 * created on first use. The ustaw_ functions replace a hook; each caller falls back when it is
 * unset: a message goes to standard error, no lock object is made, and the operator id is 0.
 */
#include "devices/otoczenie.h"

#include <cstdio>

namespace devices {
namespace {

TPokazKomunikat& komunikat_hak() {
  static TPokazKomunikat f;
  return f;
}

TUtworzBlokade& blokada_hak() {
  static TUtworzBlokade f;
  return f;
}

TBiezacyOperator& operator_hak() {
  static TBiezacyOperator f;
  return f;
}

}  // namespace

void ustaw_pokaz_komunikat(TPokazKomunikat funkcja) { komunikat_hak() = std::move(funkcja); }

void pokaz_komunikat(const QString& tekst) {
  if (komunikat_hak()) {
    komunikat_hak()(tekst);
    return;
  }
  // Converted with the local 8-bit encoding, so characters outside it may not print as written.
  std::fprintf(stderr, "%s\n", tekst.toLocal8Bit().constData());
}

void ustaw_tworzenie_blokady(TUtworzBlokade funkcja) { blokada_hak() = std::move(funkcja); }

std::unique_ptr<IBlokadaDokumentu> utworz_blokade() {
  return blokada_hak() ? blokada_hak()() : nullptr;
}

void ustaw_biezacego_operatora(TBiezacyOperator funkcja) { operator_hak() = std::move(funkcja); }

int id_biezacego_operatora() { return operator_hak() ? operator_hak()() : 0; }

}  // namespace devices
