#pragma once
// Value types passed between the program's units.

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace platform::db {
class Attachment;
}

// The logged-in operator.
struct R_oper {
  QString nazwisko;        // empty when nobody is logged in
  int id = -1;             // -1 cancelled, -2 refused or password expired
  int id_pr = 0;
  QString fk_prefix = QStringLiteral("FK");
  QString email;
};

// A printout request; every printout's drukuj takes one by value.
struct TWydruk {
  std::shared_ptr<platform::db::Attachment> handle_db;  // the main connection's attachment
  quintptr handle_aplication = 0;
  int id_tabeli = 0;
  QString drukarka;  // empty: the default printer
  int kopi = 1;
  bool podglad = false;
  QString podpis_wydruku;
  std::array<int, 3> kolory_{};  // addressed 1..3 through kolory()
  QString tlo;
  QString pytanie;
  QString tytul;
  bool duplex = false;
  QDateTime dt1;
  QDateTime dt2;
  int obiekt = 0;
  bool exp = false;
  QString exp_gdzie;

  int& kolory(int i) { return kolory_.at(static_cast<size_t>(i - 1)); }
  int kolory(int i) const { return kolory_.at(static_cast<size_t>(i - 1)); }
};

// One basket row touched by an operation.
struct TPozycje_dodatkowe {
  int id = 0;
  QChar typ = QLatin1Char('N');
  QString nazwa;
};

namespace typy_detail {

// Keyed list of (key, data) in insertion order with a remembered current entry.
// Entries are held through owning pointers, so a data pointer handed out stays valid
// across appends, removals of other entries and sorting, until its own entry goes.
template <typename K, typename T>
class KeyedList {
 public:
  struct Tpoz {
    K id{};
    T Dane{};
  };
  using PDOD = T*;

  std::vector<std::unique_ptr<Tpoz>> fpoz;
  int fpoz_ost_idx = 0;
  K fpoz_ost_id{};
  PDOD fpoz_ost = nullptr;

  KeyedList() = default;
  KeyedList(const KeyedList& o) { copyFrom(o); }
  KeyedList& operator=(const KeyedList& o) {
    if (this != &o) copyFrom(o);
    return *this;
  }
  KeyedList(KeyedList&&) noexcept = default;
  KeyedList& operator=(KeyedList&&) noexcept = default;

  int count() const { return static_cast<int>(fpoz.size()); }

  PDOD Pobierz(const K& key) {
    if (fpoz_ost && fpoz_ost_id == key) return fpoz_ost;
    int i = indexOf(key);
    if (i < 0) {
      fpoz.push_back(std::make_unique<Tpoz>(Tpoz{key, T{}}));
      i = count() - 1;
    }
    UstawOstatnia(i);
    return fpoz_ost;
  }

  void Wyczysc() {
    fpoz.clear();
    fpoz_ost_idx = 0;
    fpoz_ost_id = K{};
    fpoz_ost = nullptr;
  }

  PDOD First() {
    UstawOstatnia(0);
    return fpoz_ost;
  }
  PDOD Next() {
    UstawOstatnia(fpoz_ost_idx + 1);
    return fpoz_ost;
  }
  PDOD Last() {
    UstawOstatnia(count() - 1);
    return fpoz_ost;
  }

  bool Jest(const K& key) const {
    if (fpoz_ost && fpoz_ost_id == key) return true;
    return indexOf(key) >= 0;
  }

 protected:
  void UstawOstatnia(int i) {
    if (i >= 0 && i < count()) {
      fpoz_ost_idx = i;
      fpoz_ost_id = fpoz[static_cast<size_t>(i)]->id;
      fpoz_ost = &fpoz[static_cast<size_t>(i)]->Dane;
    } else {
      fpoz_ost_id = K{};
      fpoz_ost = nullptr;
    }
  }

  PDOD Previous() {
    UstawOstatnia(fpoz_ost_idx - 1);
    return fpoz_ost;
  }

  int indexOf(const K& key) const {
    for (int i = 0; i < count(); ++i)
      if (fpoz[static_cast<size_t>(i)]->id == key) return i;
    return -1;
  }

 private:
  void copyFrom(const KeyedList& o) {
    fpoz.clear();
    fpoz.reserve(o.fpoz.size());
    for (const auto& e : o.fpoz) fpoz.push_back(std::make_unique<Tpoz>(*e));
    fpoz_ost_idx = o.fpoz_ost_idx;
    fpoz_ost_id = o.fpoz_ost_id;
    fpoz_ost = o.fpoz_ost ? &fpoz[static_cast<size_t>(o.fpoz_ost_idx)]->Dane : nullptr;
  }
};

}  // namespace typy_detail

// Keyed by integer.
template <typename T>
class Tdane_dodatkowe : public typy_detail::KeyedList<int, T> {
 public:
  using typename typy_detail::KeyedList<int, T>::PDOD;
  PDOD Prew() { return this->Previous(); }
};

// Keyed by text.
template <typename T>
class Tdane_dodatkowe_s : public typy_detail::KeyedList<QString, T> {
  using Base = typy_detail::KeyedList<QString, T>;

 public:
  using typename Base::PDOD;
  using TSortCompare = std::function<int(const QString&, const T&, const QString&, const T&)>;

  PDOD Prior() { return this->Previous(); }

  bool Bof() const { return !this->fpoz_ost && this->fpoz_ost_idx == 0; }
  bool Eof() const { return !this->fpoz_ost && this->fpoz_ost_idx >= this->count() - 1; }

  void Usun(const QString& key) {
    int r = -1;
    if (this->fpoz_ost && this->fpoz_ost_id == key)
      r = this->fpoz_ost_idx;
    else
      r = this->indexOf(key);
    if (r < 0) return;
    const bool wasCurrent = this->fpoz_ost && this->fpoz_ost_idx == r;
    this->fpoz.erase(this->fpoz.begin() + r);
    if (wasCurrent) {
      this->UstawOstatnia(r);
    } else if (this->fpoz_ost) {
      if (this->fpoz_ost_idx > r) --this->fpoz_ost_idx;
    } else if (this->fpoz_ost_idx >= r) {
      --this->fpoz_ost_idx;
    }
  }

  void Sort(const TSortCompare& compare) {
    std::stable_sort(this->fpoz.begin(), this->fpoz.end(), [&](const auto& a, const auto& b) {
      return compare(a->id, a->Dane, b->id, b->Dane) < 0;
    });
    this->UstawOstatnia(this->fpoz_ost_idx);
  }

  void SortId() {
    Sort([](const QString& k1, const T&, const QString& k2, const T&) {
      return QString::localeAwareCompare(k1, k2);
    });
  }
};
