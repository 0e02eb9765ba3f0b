#include "widgets/SelectOnFocus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

// A grid's cell editor is the grid's business: its edit triggers decide what typing does.
bool isCellEditor(const QWidget *edit)
{
    for (const QWidget *w = edit->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(w))
            return true;
    return false;
}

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
                reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                !isCellEditor(edit))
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
