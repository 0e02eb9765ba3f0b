/*
 * Builders that create the standard controls of a template with a parent and an object name, so
 * Qt's parent ownership deletes them with their window. button() pairs a push button that is never
 * the default with the EnterPressesButton filter. panel, gridPanel and stackPanels build a
 * template's vertical frame of panels. closePanel and dayPicker add the common bottom bar and the
 * date pickers.
 */
#include "templates/TemplateParts.h"

#include "templates/DateRange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Enter on a focused button presses it, as Space does. The buttons are not auto-default, so
// without this Enter would do nothing there.
class EnterPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Only push buttons react, and both Return and the keypad's Enter click them.
            auto *button = qobject_cast<QPushButton *>(watched);
            if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                button->click();
                // Returning true consumes the key so it does not also reach the window.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace templateparts {

QFrame *panel(QWidget *parent, const QString &name, int height)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    if (height > 0)
        frame->setFixedHeight(height);
    return frame;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Neither auto-default nor default, so Enter typed elsewhere in the dialog presses no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumWidth(88);
    // The filter is parented to the button and is deleted with it.
    button->installEventFilter(new EnterPressesButton(button));
    return button;
}

QCheckBox *leftCaptionCheckBox(QWidget *parent, const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    // Right-to-left direction places the caption left of the box.
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

QLabel *label(QWidget *parent, const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFrame *gridPanel(QWidget *parent, QVBoxLayout *&gridLayout)
{
    QFrame *middle = panel(parent, QStringLiteral("Panel_client"), 0);
    gridLayout = new QVBoxLayout(middle);
    gridLayout->setContentsMargins(8, 0, 8, 0);
    return middle;
}

QComboBox *quickSearchCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("ComboBox1"));
    combo->addItem(QStringLiteral("快速查询"));
    combo->setCurrentIndex(0);
    return combo;
}

void stackPanels(QWidget *window, std::initializer_list<QWidget *> panels, QWidget *stretching)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *p : panels)
        layout->addWidget(p, p == stretching ? 1 : 0);
}

void dayPicker(QDateTimeEdit *picker, const QString &name, int minimumWidth)
{
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    daterange::limitPicker(picker);
    picker->setMinimumWidth(minimumWidth);
}

QFrame *closePanel(QWidget *page, QPushButton *&closeButton)
{
    auto *bottom = panel(page, QStringLiteral("Panel_bottom"), 44);
    closeButton = button(bottom, QStringLiteral("BitBtn_close"), QStringLiteral("退出"));
    auto *layout = new QHBoxLayout(bottom);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addStretch(1);
    layout->addWidget(closeButton);
    // Clicking closes the page widget itself.
    QObject::connect(closeButton, &QPushButton::clicked, page, &QWidget::close);
    return bottom;
}

} // namespace templateparts
