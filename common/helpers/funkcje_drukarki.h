#pragma once
// The system's printers and a printout's printer choice kept in the registry.

#include <QString>

class QCheckBox;
class QComboBox;
class QSpinBox;

// Makes the default printer (else the first one) the program's current printer and
// returns its name; empty when there is no printer.
QString zwroc_domyslna_drukarke();
// Index of the printer in the system's list, without regard to case; a blank name means
// the default printer; -1 when absent.
int zwroc_indeks_drukarki(const QString& nazwa);

// Section "Drukarka" + przyrostek under the registry key klucz: NazwaDrukarki, IloscKopi,
// Wydruk, Podglad. A null control is skipped.
void zapisz_ustawienia_drukarki(const QComboBox* drukarka, const QSpinBox* kopie, const QCheckBox* wydruk,
                                const QCheckBox* podglad, const QString& przyrostek, const QString& klucz);
// Fills the combo with the system's printers and loads the stored choice (a printer no
// longer present gives the first one; 1 copy, print and preview on by default).
void wczytaj_ustawienia_drukarki(QComboBox* drukarka, QSpinBox* kopie, QCheckBox* wydruk, QCheckBox* podglad,
                                 const QString& przyrostek, const QString& klucz);
