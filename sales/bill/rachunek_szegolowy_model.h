#pragma once
// The bill screen's grid: the basket lines as HTML cells of nine columns, titles in the
// header, and the pictures of the grid's image list.

#include "platform/ui/HtmlCells.h"

#include <QAbstractTableModel>

class TRachunek_dane;

class TRachunekModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // szerokosc_ekranu gives the screen's width, which chooses the size of the names.
  TRachunekModel(TRachunek_dane& dane, std::function<int()> szerokosc_ekranu, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The basket was read again.
  void przeladuj();
  // Ticks or the current line changed: cells and titles are drawn again.
  void odswiez_komorki();

 private:
  TRachunek_dane& dane_;
  std::function<int()> szerokosc_ekranu_;
};

// Slot n of the grid's image list (45 × 45): 0 tick, 2 and 3 the current line without and
// with a tick, 4 to 8 and 12 to 15 the numbers 1 to 9, 9 and 10 a line with and without a
// kitchen note, 11 a line that can be split.
QPixmap obrazek_rachunku(int n);
