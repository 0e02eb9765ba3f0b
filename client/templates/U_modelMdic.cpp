/*
 * Builds the template for list pages: a search row, a middle area the derived window fills through
 * placeGrid(), and a bottom row of add, copy-add and update buttons with "退出". The constructor
 * lays out the panels and wires only "退出", which calls close(). Every other button and the search
 * are left for the derived window to connect. Focusing the page lands in Edit_find.
 */
#include "templates/U_modelMdic.h"

#include "templates/TemplateParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFmodelMdic::TFmodelMdic(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TFmodelMdic"));
    resize(1276, 598);

    auto *top = templateparts::panel(this, QStringLiteral("Panel_top"), 44);
    ComboBox1 = templateparts::quickSearchCombo(top);
    Edit_find = new QLineEdit(top);
    Edit_find->setObjectName(QStringLiteral("Edit_find"));
    Edit_find->setPlaceholderText(QStringLiteral("输入编号,名称查询"));
    Edit_find->setMinimumWidth(260);
    BitBtn_find = templateparts::button(top, QStringLiteral("BitBtn_find"), QStringLiteral("搜索"));
    // The "显示停用" box comes from templateparts::leftCaptionCheckBox. Toggling it does nothing here
    // until a derived window connects it.
    CheckBox1 =
        templateparts::leftCaptionCheckBox(top, QStringLiteral("CheckBox1"), QStringLiteral("显示停用"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 0, 8, 0);
    topLayout->addWidget(ComboBox1);
    topLayout->addWidget(Edit_find);
    topLayout->addWidget(BitBtn_find);
    topLayout->addSpacing(16);
    topLayout->addWidget(CheckBox1);
    // The trailing stretch keeps the search controls packed at the left edge however wide the page
    // is.
    topLayout->addStretch(1);

    auto *middle = templateparts::gridPanel(this, m_gridLayout);

    auto *bottom = templateparts::panel(this, QStringLiteral("Panel_bottom"), 44);
    BitBtn_add = templateparts::button(bottom, QStringLiteral("BitBtn_add"), QStringLiteral("空白新增"));
    BitBtn_copyadd =
        templateparts::button(bottom, QStringLiteral("BitBtn_copyadd"), QStringLiteral("复制新增"));
    BitBtn_update = templateparts::button(bottom, QStringLiteral("BitBtn_update"), QStringLiteral("修改"));
    BitBtn_close = templateparts::button(bottom, QStringLiteral("BitBtn_close"), QStringLiteral("退出"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 0, 8, 0);
    bottomLayout->addWidget(BitBtn_add);
    bottomLayout->addWidget(BitBtn_copyadd);
    bottomLayout->addWidget(BitBtn_update);
    // The stretch between the edit buttons and "退出" pushes "退出" to the right edge.
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BitBtn_close);
    connect(BitBtn_close, &QPushButton::clicked, this, &QWidget::close);

    templateparts::stackPanels(this, {top, middle, bottom}, middle);
    setFocusProxy(Edit_find);
}

void TFmodelMdic::placeGrid(QWidget *grid)
{
    m_gridLayout->addWidget(grid);
    // The grid becomes the tab stop right after the "显示停用" box.
    setTabOrder(CheckBox1, grid);
}
