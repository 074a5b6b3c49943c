/*
 * Presents TRachunek_dane as a read-only Qt table model and draws the small pictures that bill
 * cells and titles use. The model holds no rows of its own: counts, cell texts and titles are read
 * from dane on each request. After dane changes, the screen calls przeladuj when the number of
 * rows may have changed and odswiez_komorki when only the content changed. obrazek_rachunku draws
 * each picture number once and keeps it in a cache.
 */
#include "sales/bill/rachunek_szegolowy_model.h"

#include "sales/basket/rachunek_szegolowy_dane.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

TRachunekModel::TRachunekModel(TRachunek_dane& dane, std::function<int()> szerokosc_ekranu, QObject* parent)
    : QAbstractTableModel(parent), dane_(dane), szerokosc_ekranu_(std::move(szerokosc_ekranu)) {}

int TRachunekModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : dane_.liczba_pozycji(); }

int TRachunekModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TRachunek_dane::kolumn; }

QVariant TRachunekModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The screen width lets dane shape the cell text; when no callback is set, 0 is passed.
  if (role == Qt::DisplayRole) return dane_.tekst_komorki(index.row(), index.column(), szerokosc_ekranu_ ? szerokosc_ekranu_() : 0);
  // The tooltip is the display HTML reduced to plain text.
  if (role == Qt::ToolTipRole) return platform::ui::htmlPlainText(data(index, Qt::DisplayRole).toString());
  return {};
}

QVariant TRachunekModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return dane_.tytul_kolumny(section);
  return {};
}

// An empty reset pair makes views drop their cached rows and read rowCount from dane again.
void TRachunekModel::przeladuj() {
  beginResetModel();
  endResetModel();
}

void TRachunekModel::odswiez_komorki() {
  // dataChanged is emitted only when there are rows, since index(-1, …) would be invalid; the
  // header titles are refreshed in every case.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

namespace {

// Each picture is a transparent, antialiased 45 × 45 pixmap.
QPixmap rysuj(const std::function<void(QPainter&)>& rysunek) {
  QPixmap p(45, 45);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  rysunek(g);
  return p;
}

void haczyk(QPainter& g, const QColor& kolor) {
  QPen pen(kolor, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  g.setPen(pen);
  QPainterPath s;
  s.moveTo(9, 23);
  s.lineTo(19, 34);
  s.lineTo(37, 11);
  g.drawPath(s);
}

// A coloured disc with n in white; the nine colours repeat, e.g. n = 10 uses (10 − 1) % 9 = 0, the
// first colour.
QPixmap numer(int n) {
  static const QColor kolory[] = {QColor(0x1f, 0x6f, 0xc4), QColor(0x2e, 0x9d, 0x45), QColor(0xd9, 0x7b, 0x00),
                                  QColor(0x9c, 0x27, 0xb0), QColor(0xc6, 0x28, 0x28), QColor(0x00, 0x83, 0x8f),
                                  QColor(0x6d, 0x4c, 0x41), QColor(0x45, 0x5a, 0x64), QColor(0xad, 0x14, 0x57)};
  return rysuj([n](QPainter& g) {
    g.setPen(Qt::NoPen);
    g.setBrush(kolory[(n - 1) % 9]);
    g.drawEllipse(QRectF(4, 4, 37, 37));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(24);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 0, 45, 45), Qt::AlignCenter, QString::number(n));
  });
}

// By number: 0 is a tick, 2 an empty box, 3 a ticked box, 4–8 discs 1–5, 12–15 discs 6–9, 9 a
// lined sheet, 10 a plain sheet and 11 a vertical stroke with two side dashes; any other number
// gives a null pixmap.
QPixmap utworz(int n) {
  switch (n) {
    case 0: return rysuj([](QPainter& g) { haczyk(g, QColor(0x00, 0x99, 0x33)); });
    case 2:
    case 3:
      return rysuj([n](QPainter& g) {
        g.setPen(QPen(QColor(0x33, 0x33, 0x33), 3));
        g.setBrush(Qt::white);
        g.drawRoundedRect(QRectF(6, 6, 33, 33), 5, 5);
        if (n == 3) haczyk(g, QColor(0x00, 0x99, 0x33));
      });
    case 4: case 5: case 6: case 7: case 8: return numer(n - 3);
    case 12: case 13: case 14: case 15: return numer(n - 6);
    case 9:
    case 10:
      return rysuj([n](QPainter& g) {
        g.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
        g.setBrush(n == 9 ? QColor(0xff, 0xe0, 0x66) : QColor(0xee, 0xee, 0xee));
        g.drawRect(QRectF(10, 6, 25, 33));
        if (n == 9)
          for (int y = 14; y <= 30; y += 8) g.drawLine(15, y, 30, y);
      });
    case 11:
      return rysuj([](QPainter& g) {
        g.setPen(QPen(QColor(0x1f, 0x6f, 0xc4), 4, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(22, 6, 22, 39);
        g.drawLine(8, 22, 16, 22);
        g.drawLine(28, 22, 36, 22);
      });
    default: return QPixmap();
  }
}

}  // namespace

QPixmap obrazek_rachunku(int n) {
  // A number missing from the cache is drawn once and stored, including the null pixmap for
  // unknown numbers.
  static QHash<int, QPixmap> obrazki;
  auto it = obrazki.find(n);
  if (it == obrazki.end()) it = obrazki.insert(n, utworz(n));
  return it.value();
}
