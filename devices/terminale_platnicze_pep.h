#pragma once
// The PeP terminal's TLV data, its transaction identifier and its message rules, apart from
// the conversation (Tterm_plat::realizuj_platnosc_pep), so each can be read on its own.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace devices::pep {

// Tags with their values as hexadecimal text, in the order first met; a repeated tag
// keeps its last value.
class TDaneTlv {
 public:
  void ustaw(const QString& tag, const QString& wartosc);
  bool jest(const QString& tag) const;
  QString wartosc(const QString& tag) const;
  const std::vector<std::pair<QString, QString>>& wpisy() const { return wpisy_; }
  bool pusta() const { return wpisy_.empty(); }

 private:
  std::vector<std::pair<QString, QString>> wpisy_;
};

// Tag, length (2 digits below 128, "81" + 2 up to 255, "82" + 4 above) and value; a value of
// an odd number of digits gets a "0" appended.
QString zbuduj_tlv(const QString& tag, const QString& wartosc_hex);
// Raises TBladTerminala("Nieprawidłowa długość.") for a length it cannot read.
TDaneTlv rozbierz_tlv(const QString& tekst);

// A new random identifier of this payment: the document kind and key are folded into its
// last bytes; Base64, 24 characters.
QString identyfikator_ecr(char typ_plat, int id_plat);

// The register does not wait for the acknowledgement of these (abort and the like).
bool bez_potwierdzenia_wyslanej(const QString& tekst);
// The register does not acknowledge these of the terminal (stage, further data, question).
bool bez_potwierdzenia_odebranej(const QString& tekst);

// The amount the terminal authorised, from its DF02 (grosze; also in the "21" form the
// register sends); nothing when it is not a number.
bool kwota_z_df02(const QString& wartosc, double& kwota);

QString tekst_wyniku(const QString& kod);
QString tekst_etapu(int etap, const QString& kod);

}  // namespace devices::pep
