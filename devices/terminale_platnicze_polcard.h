#pragma once
// The POLCARD terminal's message fields and transaction data, apart from the conversation
// (Tterm_plat::realizuj_platnosc_polcard), so they can be read on their own.

#include <QString>
#include <vector>

namespace pugi {
class xml_node;
}

namespace devices::polcard {

// The next field of n characters of a message's rest: a leading "|" is dropped first, the
// field must be followed by "|" (consumed with it); otherwise the rest is discarded and
// the field is empty.
QString pole_polcard(QString& reszta, int n);

struct TWpisDanych {
  QString tag;  // "??": data that no known tag starts
  QString wartosc;
};

// The tag, length and value entries of the transaction data (hexadecimal), in order.
std::vector<TWpisDanych> wpisy_danych(const QString& dane);

// One "dane" element (attribute TagID) per entry, appended to root.
void dopisz_dane(pugi::xml_node root, const QString& dane);

}  // namespace devices::polcard
