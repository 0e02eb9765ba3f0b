/*
 * Test helpers around message boxes and modal windows. MessageRecorder installs a Messages handler
 * that records each message and answers questions from queued answers, then from a fixed fallback;
 * its destructor removes the handler. onNextModal polls every 10 ms from a timer for a modal
 * widget other than the one open at the call, runs the action on it, or fails the test after the
 * timeout.
 */
#include "UiHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

MessageRecorder::MessageRecorder(bool fallbackAnswer) : m_fallback(fallbackAnswer)
{
    // Kinds other than Question are answered true; each question uses up one queued answer while
    // any remain.
    Messages::setHandler([this](Messages::Kind kind, const QString &text) {
        m_entries.append({kind, text});
        if (kind != Messages::Kind::Question)
            return true;
        return m_answers.isEmpty() ? m_fallback : m_answers.takeFirst();
    });
}

MessageRecorder::~MessageRecorder()
{
    Messages::setHandler(nullptr);
}

QStringList MessageRecorder::texts() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.text;
    return out;
}

QStringList MessageRecorder::texts(Messages::Kind kind) const
{
    QStringList out;
    for (const Entry &e : m_entries) {
        if (e.kind == kind)
            out << e.text;
    }
    return out;
}

void onNextModal(std::function<void(QWidget *modal)> action, int timeoutMs)
{
    // Remember what is modal now so an already open dialog is not taken for the next one.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    // Parented to qApp so the timer outlives this call; it deletes itself on both exits.
    auto *timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=]() {
        QWidget *modal = QApplication::activeModalWidget();
        // If the earlier modal has been destroyed, before reads null, so any modal now open counts
        // as the next one.
        if (modal && modal != before.data()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window appeared within " << timeoutMs << " ms";
        }
    });
    timer->start();
}
