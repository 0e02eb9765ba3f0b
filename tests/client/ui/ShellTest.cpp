#include "widgets/PageControl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

/// A page with one box that takes the focus, as the real pages have. A page named "keep"
/// refuses to close, as a page with unsaved work does when the operator keeps it.
class BoxPage : public QWidget
{
public:
    explicit BoxPage(const QString &caption)
    {
        setWindowTitle(caption);
        auto *box = new QLineEdit(this);
        (new QVBoxLayout(this))->addWidget(box);
        setFocusProxy(box);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (windowTitle() == QLatin1String("keep"))
            event->ignore();
    }
};

QStringList tabTexts(const PageControl &pages)
{
    QStringList texts;
    for (int i = 0; i < pages.count(); ++i)
        texts << pages.tabText(i);
    return texts;
}

void triggerMenu(QMenu *menu, const QString &text)
{
    ASSERT_NE(menu, nullptr);
    for (QAction *item : menu->actions())
        if (item->text() == text)
            item->trigger();
    delete menu;
}

TEST(TabsTest, ShortcutsMiddleClickAndContextMenuMoveBetweenAndClosePages)
{
    using Act = std::function<void(PageControl &)>;
    const auto keys = [](int key, Qt::KeyboardModifiers modifiers) {
        return [key, modifiers](PageControl &) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        };
    };
    const struct
    {
        const char *what;
        QStringList pages;
        int current;
        Act act;
        QStringList left;
        QString currentAfter;
    } cases[] = {
        {"Ctrl+Tab goes to the next page",
         {"A", "B", "C"},
         0,
         keys(Qt::Key_Tab, Qt::ControlModifier),
         {"A", "B", "C"},
         "B"},
        {"Ctrl+Tab wraps from the last page",
         {"A", "B", "C"},
         2,
         keys(Qt::Key_Tab, Qt::ControlModifier),
         {"A", "B", "C"},
         "A"},
        {"Ctrl+Shift+Tab goes back and wraps",
         {"A", "B", "C"},
         0,
         keys(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier),
         {"A", "B", "C"},
         "C"},
        {"Ctrl+W closes the current page",
         {"A", "B", "C"},
         1,
         keys(Qt::Key_W, Qt::ControlModifier),
         {"A", "C"},
         "C"},
        {"Ctrl+W on a page that stays keeps it",
         {"A", "keep"},
         1,
         keys(Qt::Key_W, Qt::ControlModifier),
         {"A", "keep"},
         "keep"},
        {"a middle click closes that tab",
         {"A", "B", "C"},
         0,
         [](PageControl &p) { QTest::mouseClick(p.tabButton(2), Qt::MiddleButton); },
         {"A", "B"},
         "A"},
        {"关闭其他 keeps only the tab clicked",
         {"A", "B", "C"},
         2,
         [](PageControl &p) { triggerMenu(p.tabMenu(1), QStringLiteral("关闭其他")); },
         {"B"},
         "B"},
        {"关闭全部 closes every page that agrees",
         {"A", "keep", "C"},
         0,
         [](PageControl &p) { triggerMenu(p.tabMenu(0), QStringLiteral("关闭全部")); },
         {"keep"},
         "keep"},
        {"关闭 closes the tab clicked",
         {"A", "B"},
         0,
         [](PageControl &p) { triggerMenu(p.tabMenu(1), QStringLiteral("关闭")); },
         {"A"},
         "A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto *pages = new PageControl(&window);
        (new QVBoxLayout(&window))->addWidget(pages);
        window.resize(800, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (const QString &caption : c.pages)
            pages->addPage(new BoxPage(caption));
        pages->setCurrentIndex(c.current);
        pages->currentPage()->setFocus();
        c.act(*pages);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tabTexts(*pages), c.left);
        EXPECT_EQ(pages->tabText(pages->currentIndex()), c.currentAfter);
    }
}

} // namespace
