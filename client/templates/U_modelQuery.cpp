/*
 * Builds the modal picker template: a search row, a middle area the derived picker fills through
 * placeGrid(), and "新增", "选择" and "退出" at the bottom. Only "退出" is wired here, to reject(), so it
 * ends the dialog as rejected. "新增" and "选择" are left to the derived picker. Each time the dialog
 * is shown, showEvent() centres it on the window of its parent.
 */
#include "templates/U_modelQuery.h"

#include "templates/TemplateParts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFmodelQuery::TFmodelQuery(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFmodelQuery"));
    // Explicit flags give the dialog a title bar, a system menu, and maximize and close buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(600, 400);

    auto *top = templateparts::panel(this, QStringLiteral("Panel_top"), 40);
    ComboBox1 = templateparts::quickSearchCombo(top);
    Edit_find = new QLineEdit(top);
    Edit_find->setObjectName(QStringLiteral("Edit_find"));
    BitBtn_find = templateparts::button(top, QStringLiteral("BitBtn_find"), QStringLiteral("搜索"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 0, 8, 0);
    topLayout->addWidget(ComboBox1);
    // Stretch factor 1 lets the find box take all spare width in the row.
    topLayout->addWidget(Edit_find, 1);
    topLayout->addWidget(BitBtn_find);

    auto *middle = templateparts::gridPanel(this, m_gridLayout);

    auto *bottom = templateparts::panel(this, QStringLiteral("Panel_bottom"), 44);
    BitBtn_add = templateparts::button(bottom, QStringLiteral("BitBtn_add"), QStringLiteral("新增"));
    BitBtn_ok = templateparts::button(bottom, QStringLiteral("BitBtn_ok"), QStringLiteral("选择"));
    BitBtn_close = templateparts::button(bottom, QStringLiteral("BitBtn_close"), QStringLiteral("退出"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 0, 8, 0);
    bottomLayout->addWidget(BitBtn_add);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BitBtn_ok);
    bottomLayout->addWidget(BitBtn_close);
    connect(BitBtn_close, &QPushButton::clicked, this, &QDialog::reject);

    templateparts::stackPanels(this, {top, middle, bottom}, middle);
}

void TFmodelQuery::showEvent(QShowEvent *event)
{
    // Centred on the window that opened the picker (the main window), not on the screen.
    if (QWidget *owner = parentWidget()) {
        // Example: an owner frame at (100,50) sized 1200×800 has its centre at (699,449). This
        // 600×400 dialog's rect centre is (299,199), so it moves to (400,250).
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - rect().center());
    }
    // The base handler runs after the move.
    QDialog::showEvent(event);
}

void TFmodelQuery::placeGrid(QWidget *grid)
{
    m_gridLayout->addWidget(grid);
    // The grid follows "搜索" in the tab order.
    setTabOrder(BitBtn_find, grid);
}
