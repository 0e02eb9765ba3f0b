#include "app/AppStyle.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace {

const char kStyleSheet[] = R"(
QMainWindow, QDialog { background: #f4f6f8; }
QFrame#Panel_top, QFrame#Panel_bottom, QFrame#Panel_header, QFrame#Panel_totals {
    background: #eef2f5;
}
QFrame#Panel_top, QFrame#Panel_header { border-bottom: 1px solid #d8dfe6; }
QFrame#Panel_bottom, QFrame#Panel_totals { border-top: 1px solid #d8dfe6; }
QPushButton {
    background: #ffffff; border: 1px solid #b9c6d2; border-radius: 4px;
    padding: 4px 14px; min-height: 20px; color: #23343d;
}
QPushButton:hover { background: #eaf3f8; border-color: #6f9cb3; }
QPushButton:pressed { background: #d6e7f0; }
QPushButton:focus { border-color: #3d7ea6; }
QPushButton:disabled { color: #9aa6ae; background: #f1f3f5; }
QPushButton#BitBtn_ok, QPushButton#Bit_Into {
    background: #3d7ea6; border-color: #336d90; color: #ffffff;
}
QPushButton#BitBtn_ok:hover, QPushButton#Bit_Into:hover { background: #4a8cb4; }
QPushButton#BitBtn_ok:pressed, QPushButton#Bit_Into:pressed { background: #336d90; }
QPushButton#BitBtn_ok:disabled, QPushButton#Bit_Into:disabled {
    background: #f1f3f5; border-color: #c3ced8; color: #9aa6ae;
}
QPushButton#Bit_Server {
    background: transparent; border: none; color: #f4f8fa; text-decoration: underline; padding: 2px 6px;
}
QPushButton#Bit_Server:hover { color: #ffffff; }
QPushButton#Bit_Server:focus { border: 1px dotted #f4f8fa; }
QLineEdit, QComboBox, QDateTimeEdit, QPlainTextEdit {
    background: #ffffff; border: 1px solid #c3ced8; border-radius: 3px; padding: 3px 5px;
    selection-background-color: #3d7ea6;
}
QLineEdit:focus, QComboBox:focus, QDateTimeEdit:focus { border-color: #3d7ea6; }
QLineEdit:read-only { background: #f1f4f6; color: #33454f; }
QLineEdit:disabled, QComboBox:disabled, QDateTimeEdit:disabled, QPlainTextEdit:disabled {
    background: #f1f4f6; color: #5d6d76;
}
QFrame#loginCard {
    background: rgba(255, 255, 255, 225); border: 1px solid rgba(61, 126, 166, 90); border-radius: 10px;
}
QFrame#loginCard QLabel { color: #2f4a52; font-size: 11pt; }
QFrame#loginCard QLineEdit { min-height: 24px; font-size: 11pt; }
QFrame#loginCard QPushButton { min-height: 24px; font-size: 11pt; }
QWidget#pageTabStrip { background: #e3e9ee; border-bottom: 1px solid #c3ced8; }
QToolButton#pageTab {
    background: #eef2f5; border: 1px solid #c3ced8; border-bottom: none;
    border-top-left-radius: 5px; border-top-right-radius: 5px;
    padding: 4px 14px; margin-right: 2px; color: #3b4b55;
}
QToolButton#pageTab:hover { background: #f7fafc; }
QToolButton#pageTab:checked { background: #ffffff; color: #1f3a48; font-weight: bold; }
QLabel#pageControlEmpty { color: #9aabb6; font-size: 16pt; letter-spacing: 2px; }
QStatusBar { background: #e3e9ee; border-top: 1px solid #c3ced8; }
QStatusBar QLabel { color: #2f4a52; padding-left: 6px; }
QMenuBar { background: #eef2f5; border-bottom: 1px solid #d8dfe6; }
QMenuBar::item { padding: 4px 12px; background: transparent; }
QMenuBar::item:selected { background: #d6e7f0; }
QMenu { background: #ffffff; border: 1px solid #c3ced8; }
QMenu::item { padding: 5px 28px 5px 20px; }
QMenu::item:selected { background: #3d7ea6; color: #ffffff; }
QMenu::separator { height: 1px; background: #dde3e8; margin: 4px 8px; }
)";

} // namespace

void applyAppStyle(QApplication &app)
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf8));
    palette.setColor(QPalette::WindowText, QColor(0x23, 0x34, 0x3d));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf2, 0xf4, 0xf6));
    palette.setColor(QPalette::Text, QColor(0x1f, 0x2b, 0x33));
    palette.setColor(QPalette::Button, QColor(0xf7, 0xf9, 0xfa));
    palette.setColor(QPalette::ButtonText, QColor(0x23, 0x34, 0x3d));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xa6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xfd, 0xf3));
    palette.setColor(QPalette::ToolTipText, QColor(0x23, 0x34, 0x3d));
    app.setPalette(palette);

    QFont font = app.font();
    const QStringList families = QFontDatabase::families();
    for (const char *family : {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"}) {
        if (families.contains(QString::fromLatin1(family))) {
            font.setFamilies({QString::fromLatin1(family)});
            break;
        }
    }
    font.setPointSize(10);
    app.setFont(font);
    app.setStyleSheet(QString::fromUtf8(kStyleSheet));
}
