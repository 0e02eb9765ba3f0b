/*
 * Routes every message and question either to the handler set through setHandler or, when none is
 * set, to a modal QMessageBox. guarded runs an action and turns anything it throws into an error
 * message.
 */
#include "widgets/Messages.h"

#include "base/ServiceError.h"

#include <QApplication>
#include <QMessageBox>

namespace {

const QString &appTitle()
{
    static const QString title = QStringLiteral("砾桥账房");
    return title;
}

Messages::Handler &handler()
{
    // Function-local static, so the handler exists on first use; while it is empty, the real boxes
    // are shown.
    static Messages::Handler current;
    return current;
}

} // namespace

namespace Messages {

void info(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(Kind::Info, text);
        return;
    }
    QMessageBox::information(parent, appTitle(), text, QMessageBox::Ok);
}

void error(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(Kind::Error, text);
        return;
    }
    QMessageBox::critical(parent, appTitle(), text, QMessageBox::Ok);
}

void warning(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(Kind::Warning, text);
        return;
    }
    QMessageBox::warning(parent, QStringLiteral("提示信息"), text, QMessageBox::Ok);
}

bool ask(QWidget *parent, const QString &text)
{
    if (handler())
        return handler()(Kind::Question, text);
    // No is the default button, so pressing Enter answers no.
    return QMessageBox::question(parent, appTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void setHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace Messages

bool guarded(QWidget *parent, const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const ServiceError &e) {
        Messages::error(parent, e.message());
    } catch (const std::exception &e) {
        Messages::error(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        Messages::error(parent, QStringLiteral("发生未知错误，操作已停止"));
    }
    return false;
}
