#pragma once
// The preview's exports: file names from titles, the CSV of a report's rows, and the
// hand-over of a message to the user's e-mail program.

#include "platform/report/Report.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// A file name made from a title: line breaks become blanks, characters a file name cannot
// hold become "_"; a leading dot and NULs go, and the name is cut to fit the file system.
QString SafeFileName(const QString& tytul);

// A file name for the title, to take an extension: no dot or blank left at its end.
QString nazwa_pliku(const QString& tytul);

// The folders the program keeps its own files in (its data, certificates, settings, program
// and locks), as found on the disk: nothing saved goes into them.
QStringList miejsca_programu();
// Whether the path is one of those folders or lies in one, or is hidden (a name with a
// leading dot on its way): such a place is neither listed nor written by the save dialogs.
bool miejsce_zastrzezone(const QString& sciezka, const QStringList& miejsca = miejsca_programu());
// Why a file cannot be saved there, for the operator; empty when it can.
QString odmowa_zapisu(const QString& plik);

// The value in double quotes (inner ones doubled) when forced, when it starts with "=" or
// "-", or when it holds ";", a double quote, CR or LF.
QString CsvQuote(const QString& wartosc, bool wymuszony);

// The rows as CSV lines (header first, every value followed by ";"), an empty line first
// when lines are there already; binary columns are left out, values as the program shows them
// (decimal comma, amounts with two decimals, dates "dd.MM.yyyy") whatever the locale.
void CsvAddDataSet(QStringList& linie, const platform::report::RowSet& dane);

// Hands a message to the user's graphical e-mail program (the desktop's default for "mailto:"
// addresses) for the user to finish and send; false when it was not handed over or there is none.
bool SendMapiMail(QWidget* okno, const QString& temat, const QString& tresc, const QStringList& pliki,
                  const QString& odbiorca);
// Whether there is such a program.
bool jest_program_pocztowy();

// How a saved file is opened: only in a graphical program registered for its type; false when
// there is none. A test puts its own in; none puts the desktop's back.
void ustaw_otwieranie_plikow(std::function<bool(const QString&)> otworz);
bool otworz_plik(const QString& plik);
