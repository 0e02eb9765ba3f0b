#pragma once

#include <QString>

#include <initializer_list>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

/// Small builders shared by the window templates, so every template names and styles its
/// standard controls the same way.
namespace templateparts {

/// A borderless panel with a fixed height (0: free height).
QFrame *panel(QWidget *parent, const QString &name, int height);
/// A push button that never acts as the dialog's default, so Enter in an edit box stays the
/// edit box's business; Enter on the focused button presses it.
QPushButton *button(QWidget *parent, const QString &name, const QString &caption);
/// A check box whose caption stands left of the box.
QCheckBox *leftCaptionCheckBox(QWidget *parent, const QString &name, const QString &caption);
/// A caption label bound to the control it names (Alt-free; clicking it focuses the buddy).
QLabel *label(QWidget *parent, const QString &caption, QWidget *buddy);
/// The free-height "Panel_client" that holds a template's grid; `gridLayout` receives the layout
/// derived windows put their grid in.
QFrame *gridPanel(QWidget *parent, QVBoxLayout *&gridLayout);
/// "ComboBox1" of a search row, holding its one choice "快速查询".
QComboBox *quickSearchCombo(QWidget *parent);
/// Stacks the panels of a window top to bottom without gaps; `stretching` takes the spare height.
void stackPanels(QWidget *window, std::initializer_list<QWidget *> panels, QWidget *stretching);
/// A day picker of the date-range pages (a QDateEdit or QDateTimeEdit): shown yyyy-MM-dd with a
/// calendar pop-up, limited to the dates the service accepts.
void dayPicker(QDateTimeEdit *picker, const QString &name, int minimumWidth);
/// The bottom panel of the docked report pages: "退出" (BitBtn_close) at the right, closing the page.
QFrame *closePanel(QWidget *page, QPushButton *&closeButton);

} // namespace templateparts
