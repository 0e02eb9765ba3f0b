/*
 * Drives the shell's page tabs, Qt's Chinese translations and the select-on-focus filter through
 * real widgets and synthetic key and mouse events. The tab test and the focus tests each run a
 * table of cases. Every case builds its own window and shows and activates it, so that keyboard
 * focus and shortcuts work, then acts and checks what remains. BoxPage plays the part of a real
 * page: it passes its focus on to a line edit and can refuse to close, which lets the cases check
 * that closing commands respect a page's answer. Tests that install an application-wide filter or
 * translator release it at the end.
 */
#include "UiFixtures.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "app/Translations.h"
#include "app/U_login.h"
#include "app/U_main.h"
#include "service/u_Public.h"
#include "widgets/PageControl.h"
#include "widgets/SelectOnFocus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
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
        // Focusing the page hands the focus to the box. QApplication::focusWidget() is then a
        // widget inside the page, and the key cases send their shortcuts there.
        setFocusProxy(box);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event makes QWidget::close() fail for this page. Every other caption keeps
        // the event accepted, as it arrives, so those pages close.
        if (windowTitle() == QLatin1String("keep"))
            event->ignore();
    }
};

// Captions in tab order, compared whole against the expected list, so both the surviving pages and
// their order are checked.
QStringList tabTexts(const PageControl &pages)
{
    QStringList texts;
    for (int i = 0; i < pages.count(); ++i)
        texts << pages.tabText(i);
    return texts;
}

// Triggers every action whose text matches exactly, then deletes the menu; the caller therefore
// hands over the menu that tabMenu returned.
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
    // Builds an act that looks up the focus widget only when it runs, after the page under test
    // has been focused, so the shortcut reaches whatever box holds the focus.
    const auto keys = [](int key, Qt::KeyboardModifiers modifiers) {
        return [key, modifiers](PageControl &) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        };
    };
    // One row per behaviour: the captions to open, the tab made current first, the act, the
    // captions expected to remain and the caption expected to be current afterwards.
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
        {"Ctrl+Shift+Tab as X11 reports it (Tab with Shift) goes back too",
         {"A", "B", "C"},
         1,
         keys(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier),
         {"A", "B", "C"},
         "A"},
        {"closing the right-most page goes back to the page the operator came from",
         {"A", "B", "C"},
         0,
         [](PageControl &p) {
             // Visiting B and then C from A makes B the page the operator came from, so closing C
             // is expected to leave B current.
             p.setCurrentIndex(1);
             p.setCurrentIndex(2);
             // Focus is put on the new current page so that the Ctrl+W key click goes to a widget
             // inside C.
             p.currentPage()->setFocus();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
         },
         {"A", "B"},
         "B"},
        {"closing a page that is not in view keeps the one in view",
         {"A", "B", "C"},
         0,
         [](PageControl &p) { QTest::mouseClick(p.tabButton(1), Qt::MiddleButton); },
         {"A", "C"},
         "A"},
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
    // Every case gets a fresh window and PageControl, so closed pages and moved focus never carry
    // over into the next row.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto *pages = new PageControl(&window);
        (new QVBoxLayout(&window))->addWidget(pages);
        window.resize(800, 500);
        window.show();
        window.activateWindow();
        // Keyboard focus and shortcuts need an active window; the test stops here if the window is
        // never activated.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (const QString &caption : c.pages)
            pages->addPage(new BoxPage(caption));
        pages->setCurrentIndex(c.current);
        // Focus goes to the current page, and through its proxy to its box, so that keyboard acts
        // start from that page.
        pages->currentPage()->setFocus();
        c.act(*pages);
        // Runs pending deferred deletions now, so any page scheduled with deleteLater is destroyed
        // before the tabs are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tabTexts(*pages), c.left);
        // The current page is checked by caption; for Ctrl+W on B of A, B, C, the neighbour C
        // becomes current.
        EXPECT_EQ(pages->tabText(pages->currentIndex()), c.currentAfter);
    }
}

TEST(TranslationsTest, StandardButtonsAndNetworkErrorsSpeakChinese)
{
    // Installs Qt's own Chinese catalogues into the application and returns the translator, or
    // nullptr when they cannot be found.
    QTranslator *translator = loadQtTranslations(*qApp);
    ASSERT_NE(translator, nullptr) << "Qt's Chinese translations are not installed";
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                             QDialogButtonBox::No);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // Only the first character is fixed, so a translated Yes or No may carry a suffix such as a
    // mnemonic and still pass.
    EXPECT_TRUE(buttons.button(QDialogButtonBox::Yes)->text().startsWith(QStringLiteral("是")));
    EXPECT_TRUE(buttons.button(QDialogButtonBox::No)->text().startsWith(QStringLiteral("否")));

    // A service that is not there is reported in Chinese.
    int port = 0;
    {
        // A stub that starts and is destroyed at once yields a port on which nothing listens any
        // more, so the request below has its connection refused.
        StubService gone;
        port = gone.port();
    }
    QString failure;
    try {
        // PostForm is expected to throw ServiceError; if it returns instead, failure stays empty
        // and the check below fails.
        ServiceClient(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))).PostForm("a.do", {});
    } catch (const ServiceError &e) {
        failure = e.message();
    }
    // The refusal must come through translated, and the raw text is printed when it does not.
    EXPECT_TRUE(failure.contains(QStringLiteral("拒绝"))) << failure.toStdString();

    // Removing and deleting the translator puts the application back on untranslated strings for
    // the tests that follow.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST(SelectOnFocusTest, ABoxEnteredFromTheKeyboardOrTheProgramHasItsTextSelected)
{
    // The filter is installed on the whole application and owned here, so it is destroyed when the
    // test ends.
    std::unique_ptr<QObject> filter(installSelectOnFocus(*qApp));
    // Each row says how focus reaches the box holding 12, and what the box should hold after x is
    // typed. Selected text is replaced, giving x. A caret at the click point keeps 12 after it. A
    // read-only box ignores the key.
    const struct
    {
        const char *what;
        std::function<void(QLineEdit *from, QLineEdit *to)> enter;
        bool readOnly;
        QString afterTypingX;
    } cases[] = {
        {"Tab", [](QLineEdit *from, QLineEdit *) { QTest::keyClick(from, Qt::Key_Tab); }, false, "x"},
        {"the program moves on (Enter at login)", [](QLineEdit *, QLineEdit *to) { to->setFocus(); }, false,
         "x"},
        {"a mouse click keeps the caret where clicked",
         [](QLineEdit *, QLineEdit *to) {
             // Clicking two pixels from the left edge puts the caret before 12, so x lands in
             // front of it, showing the click was not overridden by select-all.
             QTest::mouseClick(to, Qt::LeftButton, {}, QPoint(2, to->height() / 2));
         },
         false, "x12"},
        {"a read-only box is left alone", [](QLineEdit *, QLineEdit *to) { to->setFocus(); }, true, "12"},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto *from = new QLineEdit(&window);
        auto *to = new QLineEdit(QStringLiteral("12"), &window);
        to->setReadOnly(c.readOnly);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(from);
        layout->addWidget(to);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        from->setFocus();
        c.enter(from, to);
        // Guards the row itself: if focus never reached the box, the typing below would prove
        // nothing.
        ASSERT_EQ(QApplication::focusWidget(), to);
        QTest::keyClicks(to, QStringLiteral("x"));
        EXPECT_EQ(to->text(), c.afterTypingX);
    }
}

TEST(SelectOnFocusTest, AGridCellEditorIsLeftToItsGrid)
{
    std::unique_ptr<QObject> filter(installSelectOnFocus(*qApp));
    QWidget window;
    auto *box = new QLineEdit(QStringLiteral("12"), &window);
    auto *grid = new QTableView(&window);
    // Where a grid puts its cell editors: on its viewport.
    auto *cell = new QLineEdit(QStringLiteral("12"), grid->viewport());
    // These widgets are never shown; a FocusIn event is sent straight to each edit, with the
    // reason a change of focus by the program carries.
    for (QLineEdit *edit : {box, cell}) {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(edit, &focusIn);
    }
    EXPECT_TRUE(box->hasSelectedText());
    // The cell editor's parent is the grid's viewport, and the filter leaves such editors to the
    // grid, so its text stays unselected.
    EXPECT_FALSE(cell->hasSelectedText());
}

TEST(SelectOnFocusTest, SwitchingOperatorWithEnterReplacesTheRememberedNumber)
{
    std::unique_ptr<QObject> filter(installSelectOnFocus(*qApp));
    StubService stub;
    ServiceClient service(stub.baseUrl());
    LoginContext login;
    TempSettings settings;
    // A remembered login with operator number 1 is saved first, so the login window opens with
    // that number filled in.
    ASSERT_TRUE((LoginMemory{QStringLiteral("演示店铺"), QStringLiteral("1")}.save(settings.folders)));
    TFlogin window(service, login, settings.folders);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Edit_Ename->setFocus();
    // Enter in the name box moves focus to the number box, where the remembered 1 is selected and
    // is therefore replaced by the 2 typed next.
    QTest::keyClick(window.Edit_Ename, Qt::Key_Return);
    QTest::keyClicks(window.Edit_Num, QStringLiteral("2"));
    EXPECT_EQ(window.Edit_Num->text(), QStringLiteral("2"));
    // Closes the login dialog as cancelled.
    window.reject();
}

} // namespace
