/*
 * Tests how a default program is chosen for a file type from desktop entries, how an entry's Exec
 * line becomes an argument list, and how files and mail are handed to the chosen program. Each
 * case builds its own FakeDesktop with installed programs, entries and per-type defaults, then
 * calls programFor, commandLine, openFile, mailProgram or composeMail and checks what was chosen
 * or what the fake saw started.
 */
#include "platform/core/DesktopOpen.h"

#include "tests/support/FakeDesktop.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QThread>
#include <QUrlQuery>

using namespace platform::desktop;
using testenv::FakeDesktop;

// What the desktop names as the CSV program decides what may start: only a graphical program
// that is installed, never a terminal, a shell or an opener that falls through to one.
TEST(DesktopOpen, OnlyAGraphicalProgramRegisteredForTheTypeIsChosen) {
  // One case: nazwa names it in the trace, and when edytor is set a second entry becomes the
  // plain-text default.
  struct Przypadek {
    const char* nazwa;
    QString wpis;       // the entry named the CSV default
    QString program;    // the program expected, empty for none
    QString edytor = {};  // an entry named the plain-text default
  };
  // The last case shows that a refused CSV default does not end the search: the text/plain default
  // is taken instead.
  const Przypadek przypadki[] = {
      {"a spreadsheet", "Exec=arkusz --nowy %U", "arkusz"},
      {"with its environment", "Exec=env LANG=pl_PL.UTF-8 arkusz %F", "arkusz"},
      {"a program that runs in a terminal", "Exec=podglad %f\nTerminal=true", ""},
      {"a terminal emulator by its category", "Exec=konsola %f\nCategories=System;TerminalEmulator;", ""},
      {"the system's terminal by name", "Exec=x-terminal-emulator -e less %f", ""},
      {"a shell", "Exec=sh -c \"arkusz %f\"", ""},
      {"mailcap, which ends in a terminal", "Exec=run-mailcap %f", ""},
      {"a program not installed", "Exec=nie-ma-takiego %f", ""},
      {"installed, its TryExec not", "Exec=arkusz %f\nTryExec=nie-ma-takiego", ""},
      {"a hidden entry", "Exec=arkusz %f\nHidden=true", ""},
      {"a terminal one refused, the text editor taken", "Exec=podglad %f\nTerminal=true", "edytor",
       "Exec=edytor %F"},
  };
  // Every case starts from a fresh desktop on which all six listed programs are installed, so
  // "nie-ma-takiego" is the only one missing.
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    FakeDesktop pulpit;
    for (const char* program : {"arkusz", "podglad", "konsola", "x-terminal-emulator", "run-mailcap", "edytor"})
      pulpit.program(program);
    pulpit.entry("csv.desktop", "Type=Application\nName=CSV\nMimeType=text/csv;\n" + p.wpis + "\n");
    pulpit.setDefault("text/csv", "csv.desktop");
    if (!p.edytor.isEmpty()) {
      pulpit.entry("edytor.desktop", "Type=Application\nName=Edytor\nMimeType=text/plain;\n" + p.edytor + "\n");
      pulpit.setDefault("text/plain", "edytor.desktop");
    }
    // An empty optional means no entry qualified; only the executable's file name is compared,
    // whatever folder it sits in.
    const auto wybrany = programFor("text/csv");
    EXPECT_EQ(wybrany ? QFileInfo(wybrany->executable).fileName() : QString(), p.program);
  }
}

TEST(DesktopOpen, TheExecLineIsFilledInAsDesktopEntriesSayAndNothingElseRuns) {
  Program p;
  p.name = "Arkusz";
  p.icon = "arkusz-ikona";
  p.entry = "/usr/share/applications/arkusz.desktop";
  const QUrl plik = QUrl::fromLocalFile("/dane/raport dnia.csv");
  const QUrl drugi = QUrl::fromLocalFile("/dane/b.csv");
  // Each Exec line is expanded for the given targets into the argument vector, one element per
  // argument, with no shell in between.
  const struct {
    QString exec;
    QList<QUrl> cele;
    QStringList wynik;
  } przypadki[] = {
      {"arkusz --nowy %U", {plik, drugi}, {"arkusz", "--nowy", "file:///dane/raport%20dnia.csv", "file:///dane/b.csv"}},
      {"arkusz %f", {plik, drugi}, {"arkusz", "/dane/raport dnia.csv"}},
      {"\"/opt/Mój Arkusz/arkusz\" %i %F", {plik}, {"/opt/Mój Arkusz/arkusz", "--icon", "arkusz-ikona", "/dane/raport dnia.csv"}},
      {"arkusz --tytul \"Mój \\\"A\\\" \\$x\" %k", {}, {"arkusz", "--tytul", "Mój \"A\" $x", "/usr/share/applications/arkusz.desktop"}},
      {"arkusz --skala=100%% %u %d", {plik}, {"arkusz", "--skala=100%", "file:///dane/raport%20dnia.csv"}},
      // No place for the file: it comes last, as a file.
      {"arkusz", {plik}, {"arkusz", "/dane/raport dnia.csv"}},
      // A command hidden in an address stays one argument.
      {"przegladarka %u", {QUrl("https://pomoc.test/a;rm -rf ~")}, {"przegladarka", "https://pomoc.test/a;rm%20-rf%20~"}},
  };
  // p keeps its name, icon and entry path throughout and only exec changes: %U gives every target
  // as a URL, %f only the first as a path, %i "--icon" and the icon, %k the entry file, %% a
  // literal percent and %d nothing, while quoted text unescapes \" and \$.
  for (const auto& c : przypadki) {
    p.exec = c.exec;
    EXPECT_EQ(commandLine(p, c.cele), c.wynik) << c.exec.toStdString();
  }
}

// The opener of a CSV on a machine without a spreadsheet but with a terminal: nothing starts
// (the caller tells where the file is); with a spreadsheet, the spreadsheet gets the file.
TEST(DesktopOpen, AFileOpensOnlyInItsGraphicalProgramAndNeverFallsThroughToATerminal) {
  // Two terminal-like entries claim text/csv: xterm by its category and less by Terminal=true.
  FakeDesktop pulpit;
  for (const char* program : {"x-terminal-emulator", "xterm", "run-mailcap", "less", "arkusz"}) pulpit.program(program);
  pulpit.entry("xterm.desktop", "Type=Application\nName=XTerm\nExec=xterm\nCategories=System;TerminalEmulator;\n"
                                "MimeType=text/csv;text/plain;\n");
  pulpit.entry("less.desktop", "Type=Application\nName=less\nExec=less %f\nTerminal=true\nMimeType=text/csv;\n");
  const QString plik = testenv::makeFolder("dane") + "/raport.csv";
  QFile(plik).open(QIODevice::WriteOnly);
  // With no default, and then with the terminal-bound less as default, openFile refuses instead of
  // starting either.
  EXPECT_FALSE(openFile(plik));
  pulpit.setDefault("text/csv", "less.desktop");
  EXPECT_FALSE(openFile(plik));

  pulpit.application("arkusz.desktop", "arkusz %F", "text/csv;");
  pulpit.setDefault("text/csv", "arkusz.desktop");
  EXPECT_TRUE(openFile(plik));
  // %F hands over local paths, so the single start has the file's path as its only argument.
  EXPECT_EQ(pulpit.waitForStarts("arkusz"), (QList<QStringList>{{plik}}));
  QThread::msleep(200);  // what else the opener might have started has had its time
  // No terminal, mailcap or pager was started by any of the three calls.
  for (const char* terminal : {"x-terminal-emulator", "xterm", "run-mailcap", "less"})
    EXPECT_TRUE(pulpit.starts(terminal).isEmpty()) << terminal;
}

TEST(DesktopOpen, MailGoesOnlyToAGraphicalMailProgramWithTheAttachment) {
  {
    FakeDesktop pulpit;
    pulpit.program("mutt");
    pulpit.entry("mutt.desktop", "Type=Application\nName=Mutt\nExec=mutt %u\nTerminal=true\n"
                                 "MimeType=x-scheme-handler/mailto;\n");
    pulpit.setDefault("x-scheme-handler/mailto", "mutt.desktop");
    // A mail program that runs in a terminal is refused just as for files, so there is no program
    // at all.
    EXPECT_FALSE(mailProgram().has_value());
  }
  const QString pdf = testenv::makeFolder("poczta") + "/Raport dnia.pdf";
  // The expected arguments depend on the program's name: the generic one gets a mailto URL with
  // the subject and the attachment path percent-encoded, slashes kept, and the other gets a
  // -compose list with the attachment as a file URL.
  const struct {
    const char* program;
    QStringList argumenty;
  } przypadki[] = {
      {"poczta", {"mailto:?subject=Raport%3A%20dzienny&attach=" + QString(QUrl::toPercentEncoding(pdf, "/"))}},
      {"thunderbird", {"-compose", "subject='Raport: dzienny',attachment='" + QUrl::fromLocalFile(pdf).toString(QUrl::FullyEncoded) + "'"}},
  };
  for (const auto& c : przypadki) {
    SCOPED_TRACE(c.program);
    FakeDesktop pulpit;
    pulpit.program(c.program);
    // The entry's Exec line is the program name followed by %u.
    pulpit.application("poczta.desktop", QString(c.program) + " %u", "x-scheme-handler/mailto;");
    pulpit.setDefault("x-scheme-handler/mailto", "poczta.desktop");
    const auto program = mailProgram();
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(composeMail(*program, "Raport: dzienny", QString(), {pdf}, QString()));
    EXPECT_EQ(pulpit.waitForStarts(c.program), QList<QStringList>{c.argumenty});
  }
}
