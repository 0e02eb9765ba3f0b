#pragma once

#include <QString>

#include <functional>

class QWidget;

/// The one message facade. Every box the application shows goes through it, so tests can
/// record messages and answer questions without a modal loop.
namespace Messages {

enum class Kind { Info, Error, Question, Warning };

/// Plain message box with OK, titled with the application title.
void info(QWidget *parent, const QString &text);
/// The application's error box, titled "砾桥账房".
void error(QWidget *parent, const QString &text);
/// A warning box titled "提示信息" with a warning sign, for input the operator must correct.
void warning(QWidget *parent, const QString &text);
/// Yes/No question; true for Yes.
bool ask(QWidget *parent, const QString &text);

/// A test handler replaces the real boxes while set; for questions its return value is the
/// answer (true = Yes). Pass nullptr to restore the real boxes.
using Handler = std::function<bool(Kind kind, const QString &text)>;
void setHandler(Handler handler);

} // namespace Messages

/// Runs one UI action; a ServiceError or any other std::exception it throws is shown in the
/// application's error box and the action stops there. Returns true when the action completed.
bool guarded(QWidget *parent, const std::function<void()> &action);
