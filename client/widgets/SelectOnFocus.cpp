#include "widgets/SelectOnFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

class SelectOnFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto *edit = qobject_cast<QLineEdit *>(watched);
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Coming back to the window or from a popup keeps the caret where the operator left it.
            if (edit && !edit->isReadOnly() && reason != Qt::MouseFocusReason &&
                reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                edit->selectAll();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QObject *installSelectOnFocus(QApplication &app)
{
    auto *filter = new SelectOnFocus(&app);
    app.installEventFilter(filter);
    return filter;
}
