/*
 * Scripted answers are used up in order, one per yes/no question; informations use none and always
 * return true. Every call, answered or not, is recorded in order for a test to inspect.
 */
#include "platform/ui/Questions.h"

namespace platform::ui {

ScriptedQuestions& ScriptedQuestions::answer(bool yes) {
  answers_.push_back(yes);
  return *this;
}

bool ScriptedQuestions::ask(bool question, const QString& text, int fontSize, bool defaultYes) {
  Asked a{question, text, fontSize, defaultYes, true};
  if (question) {
    if (answers_.empty()) {
      unanswered_ << text;
      a.answer = false;
    } else {
      a.answer = answers_.front();
      answers_.pop_front();
    }
  }
  asked_.push_back(a);
  return a.answer;
}

QStringList ScriptedQuestions::texts() const {
  QStringList out;
  for (const Asked& a : asked_) out << a.text;
  return out;
}

}  // namespace platform::ui
