#pragma once
// The seam of the question dialog: every message and yes/no question of the program goes
// through Questions, so logic can be tested without a window on screen.

#include "platform/ui/Seam.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace platform::ui {

class Questions {
 public:
  virtual ~Questions() = default;
  // question false: an information with one OK button. Returns true for yes or OK.
  virtual bool ask(bool question, const QString& text, int fontSize, bool defaultYes) = 0;
};

using QuestionsSeam = Seam<Questions>;

// Answers questions from a script and records everything asked. Informations are
// acknowledged without using the script; a question with no answer left is recorded as
// unanswered and answered "no", so a test never blocks.
class ScriptedQuestions : public Questions {
 public:
  struct Asked {
    bool question = false;
    QString text;
    int fontSize = 0;
    bool defaultYes = false;
    bool answer = false;
  };

  ScriptedQuestions& answer(bool yes);
  bool ask(bool question, const QString& text, int fontSize, bool defaultYes) override;

  const std::vector<Asked>& asked() const { return asked_; }
  QStringList texts() const;
  // Questions that found no scripted answer.
  const QStringList& unanswered() const { return unanswered_; }
  // Scripted answers nobody asked for.
  int answersLeft() const { return static_cast<int>(answers_.size()); }

 private:
  std::deque<bool> answers_;
  std::vector<Asked> asked_;
  QStringList unanswered_;
};

}  // namespace platform::ui
