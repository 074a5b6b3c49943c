#pragma once
// Whether a shown window fits its screen, filled as in use: no visible control outside the
// screen or its parent, no label, caption, field or grid figure wider or taller than its
// place unless it is one that is shortened on purpose (property "skracany" on a label,
// "kolumny_skracane" on a grid), no text under the readable minimum size, no buttons side
// by side covering one another.

#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTableView>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <ostream>

namespace testokna {

inline bool bogaty(const QString& t) { return t.startsWith('<') || Qt::mightBeRichText(t); }

// Width and height the text needs in this font; rich text through a document, as painted.
inline QSizeF potrzebne(const QString& tekst, const QFont& czcionka, int szerokosc_zawijania = -1) {
  if (bogaty(tekst)) {
    QTextDocument d;
    d.setDefaultFont(czcionka);
    d.setDocumentMargin(0);
    d.setHtml(tekst);
    if (szerokosc_zawijania > 0) d.setTextWidth(szerokosc_zawijania);
    return {d.idealWidth(), d.size().height()};
  }
  const QFontMetrics fm(czcionka);
  if (szerokosc_zawijania > 0)
    return fm.boundingRect(QRect(0, 0, szerokosc_zawijania, 100000), Qt::TextWordWrap, tekst).size();
  if (tekst.contains('\n')) return fm.size(Qt::TextShowMnemonic, tekst);
  // One line: its advance, and the height of its ink (the line's spacing may be cut).
  return QSizeF(fm.horizontalAdvance(tekst), fm.tightBoundingRect(tekst).height());
}

inline bool w_przewijanym(QWidget* w, QWidget* okno) {
  for (QWidget* p = w->parentWidget(); p && p != okno; p = p->parentWidget())
    if (auto* s = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); s && s->viewport() == p) return true;
  return false;
}

inline QString opis(QWidget* w) {
  return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
                                          w->property("text").toString().left(40));
}

// The text as shown: a label with a buddy and a button draw "&" as the underline of the
// next letter ("&&" as one "&").
inline QString bez_mnemonika(QString t) {
  t.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
  t.remove(QLatin1Char('&'));
  return t.replace(QChar(0xFFFF), QLatin1Char('&'));
}

inline void sprawdz_tekst(QWidget* w, QStringList& bledy) {
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty() || l->property("skracany").toBool()) return;
    const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const bool mnemonik = l->buddy() && !bogaty(l->text());
    const QSizeF p = potrzebne(mnemonik ? bez_mnemonika(l->text()) : l->text(), l->font(), l->wordWrap() ? r.width() : -1);
    if (p.width() > r.width() + 1 || p.height() > r.height() + 1)
      bledy << QStringLiteral("%1: needs %2x%3, has %4x%5").arg(opis(l)).arg(p.width()).arg(p.height()).arg(r.width()).arg(r.height());
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->text().isEmpty()) return;
    QSizeF p = potrzebne(bez_mnemonika(b->text()), b->font());
    auto* t = qobject_cast<QToolButton*>(b);
    if (t && t->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !t->icon().isNull())
      p.setHeight(p.height() + t->iconSize().height());
    if (p.width() > b->width() - 2 || p.height() > b->height() - 2)
      bledy << QStringLiteral("%1: caption needs %2x%3, has %4x%5").arg(opis(b)).arg(p.width()).arg(p.height()).arg(b->width()).arg(b->height());
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    const QSizeF p = potrzebne(e->text(), e->font());
    if (p.width() > e->width() - 6 || p.height() > e->height())
      bledy << QStringLiteral("%1: text needs %2x%3, has %4x%5").arg(opis(e)).arg(p.width()).arg(p.height()).arg(e->width()).arg(e->height());
  }
}

// Text smaller than the readable minimum, as painted; "px" is its size.
inline void za_maly(QWidget* w, const QString& co, qreal px, QStringList& bledy) {
  if (px > 0 && px < platform::ui::kMinimumTextPixels - 0.01)
    bledy << QStringLiteral("%1: %2 is %3 px, under %4 px").arg(opis(w), co).arg(px, 0, 'f', 1).arg(platform::ui::kMinimumTextPixels);
}

inline void sprawdz_wielkosc_tekstu(QWidget* w, QStringList& bledy) {
  // A view of a page (the print preview) tells the smallest text it shows.
  if (const QVariant v = w->property("najmniejszy_tekst"); v.isValid()) za_maly(w, QStringLiteral("the page's text"), v.toReal(), bledy);
  QString tekst;
  if (auto* l = qobject_cast<QLabel*>(w)) tekst = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) tekst = b->text();
  else if (auto* e = qobject_cast<QLineEdit*>(w)) tekst = e->text();
  if (tekst.trimmed().isEmpty()) return;
  za_maly(w, QStringLiteral("text"),
          bogaty(tekst) ? platform::ui::smallestPaintedTextPixels(tekst, w->font(), 100000) : platform::ui::textPixels(w->font()),
          bledy);
}

// Every word of a cell, at the size the cell is painted at, fits the cell: a text is broken
// between words, never inside one ("Espres-so").
inline void sprawdz_slowa(QTableView* v, int w, int k, const QString& t, const QFont& f, int miejsce, QStringList& bledy) {
  const qreal naturalna = platform::ui::smallestPaintedTextPixels(t, f, 1000000, true);
  if (naturalna <= 0) return;
  const qreal skala = platform::ui::smallestPaintedTextPixels(t, f, miejsce, true) / naturalna;
  QTextDocument d;
  d.setDefaultFont(f);
  d.setHtml(platform::ui::htmlToQt(t));
  for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment kawalek = it.fragment();
      if (!kawalek.isValid() || kawalek.charFormat().isImageFormat()) continue;
      const QFontMetricsF fm(kawalek.charFormat().font().resolve(f));
      const QString tekst = kawalek.text();
      // The places a line may break: what lies between two of them is one word.
      QTextBoundaryFinder granice(QTextBoundaryFinder::Line, tekst);
      for (qsizetype od = 0, do_ = granice.toNextBoundary(); do_ > 0; od = do_, do_ = granice.toNextBoundary()) {
        const QString slowo = tekst.mid(od, do_ - od).trimmed();
        if (!slowo.isEmpty() && fm.horizontalAdvance(slowo) * skala > miejsce + 1)
          bledy << QStringLiteral("%1: cell %2,%3 word \"%4\" needs %5, has %6")
                       .arg(opis(v)).arg(w).arg(k).arg(slowo).arg(fm.horizontalAdvance(slowo) * skala).arg(miejsce);
      }
    }
}

// Every cell on view: its text, painted as the touch grids paint it (smaller when too
// wide, then broken between words), fits its cell; every column fits the view.
inline void sprawdz_siatke(QTableView* v, QStringList& bledy) {
  QAbstractItemModel* m = v->model();
  if (!m) return;
  QList<int> skracane;
  for (const QVariant& k : v->property("kolumny_skracane").toList()) skracane << k.toInt();
  const int szer = v->viewport()->width();
  QHeaderView* naglowek = v->horizontalHeader();
  for (int k = 0; k < m->columnCount(); ++k) {
    if (v->isColumnHidden(k) || v->columnWidth(k) == 0) continue;
    if (naglowek && naglowek->isVisible()) {
      const QString t = m->headerData(k, Qt::Horizontal, Qt::DisplayRole).toString();
      QFont f = naglowek->font();
      if (const QVariant fv = m->headerData(k, Qt::Horizontal, Qt::FontRole); fv.isValid()) f = fv.value<QFont>();
      if (!t.trimmed().isEmpty())
        za_maly(v, QStringLiteral("header %1").arg(k),
                bogaty(t) ? platform::ui::smallestPaintedTextPixels(t, f, v->columnWidth(k)) : platform::ui::textPixels(f), bledy);
    }
    const int prawa = v->columnViewportPosition(k) + v->columnWidth(k);
    if (prawa > szer + 1)
      bledy << QStringLiteral("%1: column %2 ends at %3 beyond the view's %4").arg(opis(v)).arg(k).arg(prawa).arg(szer);
    for (int w = 0; w < m->rowCount(); ++w) {
      if (v->isRowHidden(w) || v->rowViewportPosition(w) >= v->viewport()->height()) continue;
      const QModelIndex i = m->index(w, k);
      const QString t = i.data(Qt::DisplayRole).toString();
      if (t.trimmed().isEmpty()) continue;
      QFont f = v->font();
      if (const QVariant fv = i.data(Qt::FontRole); fv.isValid()) f = fv.value<QFont>();
      const int miejsce = v->columnWidth(k) - 4;
      const QSizeF p = bogaty(t) ? platform::ui::paintedHtmlSize(t, f, miejsce, true) : potrzebne(t, f);
      za_maly(v, QStringLiteral("cell %1,%2").arg(w).arg(k),
              bogaty(t) ? platform::ui::smallestPaintedTextPixels(t, f, miejsce, true) : platform::ui::textPixels(f), bledy);
      if (bogaty(t) && !skracane.contains(k)) sprawdz_slowa(v, w, k, t, f, miejsce, bledy);
      const bool za_szeroki = p.width() > miejsce + 1 && !skracane.contains(k);
      if (za_szeroki || p.height() > v->rowHeight(w) + 1)
        bledy << QStringLiteral("%1: cell %2,%3 \"%4\" needs %5x%6, has %7x%8")
                     .arg(opis(v)).arg(w).arg(k).arg(platform::ui::htmlPlainText(t).simplified().left(30))
                     .arg(p.width()).arg(p.height()).arg(miejsce).arg(v->rowHeight(w));
    }
  }
}

// Buttons side by side never cover one another.
inline void sprawdz_nakladanie(QWidget* okno, QStringList& bledy) {
  QList<QAbstractButton*> przyciski;
  for (QAbstractButton* b : okno->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(okno) && !w_przewijanym(b, okno)) przyciski << b;
  for (qsizetype i = 0; i < przyciski.size(); ++i)
    for (qsizetype j = i + 1; j < przyciski.size(); ++j) {
      QAbstractButton* a = przyciski[i];
      QAbstractButton* b = przyciski[j];
      if (a->parentWidget() != b->parentWidget()) continue;
      if (a->geometry().intersects(b->geometry()))
        bledy << QStringLiteral("%1 and %2 overlap").arg(opis(a), opis(b));
    }
}

inline QStringList bledy_okna(QWidget* okno, const QRect& ekran) {
  QStringList bledy;
  const QRect miejsce = okno->isWindow() ? okno->frameGeometry() : QRect(okno->mapToGlobal(QPoint(0, 0)), okno->size());
  if (!ekran.contains(miejsce))
    bledy << QStringLiteral("window %1 at %2,%3 %4x%5 is off the %6x%7 screen")
                 .arg(okno->objectName()).arg(miejsce.x()).arg(miejsce.y()).arg(miejsce.width()).arg(miejsce.height())
                 .arg(ekran.width()).arg(ekran.height());
  for (QWidget* w : okno->findChildren<QWidget*>()) {
    // A barcode field is kept out of sight on purpose.
    if (!w->isVisibleTo(okno) || w->isWindow() || w_przewijanym(w, okno) || w->property("poza_widokiem").toBool()) continue;
    const QRect r = w->geometry();
    if (!QRect(QPoint(0, 0), w->parentWidget()->size()).contains(r))
      bledy << QStringLiteral("%1 at %2,%3 %4x%5 lies outside its parent (%6x%7)")
                   .arg(opis(w)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                   .arg(w->parentWidget()->width()).arg(w->parentWidget()->height());
    sprawdz_tekst(w, bledy);
    sprawdz_wielkosc_tekstu(w, bledy);
    if (auto* v = qobject_cast<QTableView*>(w)) sprawdz_siatke(v, bledy);
  }
  sprawdz_nakladanie(okno, bledy);
  return bledy;
}

// What does not fit on the screen set for the test; empty when the window fits.
inline QStringList co_sie_nie_miesci(QWidget* okno) {
  QApplication::processEvents();
  return bledy_okna(okno, platform::ui::ScreenMetrics::available());
}

}  // namespace testokna
