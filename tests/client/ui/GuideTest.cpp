#include "UiFixtures.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "app/GuideWindow.h"
#include "app/U_main.h"
#include "service/u_Public.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>

namespace {

// 帮助 → 使用说明 opens the guide of the source tree with its pictures; a section is found by
// its title whatever its number, and the window starts at it.
TEST(GuideTest, TheHelpMenuOpensTheGuideAtASection)
{
    StubService stub;
    TempSettings settings;
    MessageRecorder messages;
    ServiceClient service(stub.baseUrl());
    LoginContext login;
    TFmain window(service, login, settings.folders);
    QAction *help = window.findChild<QAction *>(QStringLiteral("Action_guide"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));

    GuideWindow *guide = window.showGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(messages.isEmpty());
    const QTextDocument *text = guide->browser()->document();
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("使用说明")));
    EXPECT_TRUE(text->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("guide/01-login.png"))).isValid());

    for (const char *title : {"库存盘点", "采购", "商品与资料"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(guide->showSection(QString::fromUtf8(title)));
        EXPECT_TRUE(guide->browser()->textCursor().block().text().endsWith(QString::fromUtf8(title)));
    }
    EXPECT_FALSE(guide->showSection(QStringLiteral("没有这一节")));

    // Every picture fits the text's width (the screenshots are wider than the window), also
    // after the window is made narrower; the section read stays at the top meanwhile.
    ASSERT_TRUE(guide->showSection(QStringLiteral("库存盘点")));
    for (const int width : {960, 600}) {
        SCOPED_TRACE(width);
        guide->resize(width, 700);
        QCoreApplication::processEvents();
        EXPECT_TRUE(guide->browser()->cursorForPosition(QPoint(0, 0)).block().text().endsWith(QStringLiteral("库存盘点")));
        const int room = guide->browser()->viewport()->width();
        int pictures = 0;
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    ++pictures;
                    const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
                    EXPECT_GT(format.width(), 0) << format.name().toStdString();
                    EXPECT_LE(format.width(), room) << format.name().toStdString();
                }
        EXPECT_GT(pictures, 0);
        EXPECT_EQ(guide->browser()->horizontalScrollBar()->maximum(), 0);
    }
    guide->close();
}

} // namespace
