#pragma once

#include "widgets/Messages.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

/// Records every message box while alive, instead of showing it; questions are answered from a
/// queue of answers (default: the fallback answer). Restores the real boxes when destroyed.
class MessageRecorder
{
public:
    struct Entry
    {
        Messages::Kind kind;
        QString text;
    };

    explicit MessageRecorder(bool fallbackAnswer = true);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    /// The next question gets this answer.
    void answerNext(bool yes) { m_answers.append(yes); }

    const QList<Entry> &entries() const { return m_entries; }
    /// Texts only, in order.
    QStringList texts() const;
    /// Texts of one kind.
    QStringList texts(Messages::Kind kind) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }

private:
    QList<Entry> m_entries;
    QList<bool> m_answers;
    bool m_fallback;
};

/// Acts on the next modal widget (dialog, picker, QMessageBox) once it is up, from a timer, so a
/// test can call a function that blocks in a modal loop. The action typically fills fields and
/// accepts or rejects. Gives up (and fails the test) after timeoutMs.
void onNextModal(std::function<void(QWidget *modal)> action, int timeoutMs = 5000);
