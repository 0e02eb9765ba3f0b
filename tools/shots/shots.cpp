// zf_shots: makes the user guide's pictures. Starts the service in-process with the demo shop
// that `zhangfang-server demo` creates, logs the real main window in through the login window,
// and for each picture drives the windows as an operator would (menus, buttons, keys typed
// into the boxes), then writes the PNG. PDFs go through the program's own export and are
// rendered with pdftoppm. Runs on a real display (Xvfb): popups and menus are grabbed from the
// screen. Not part of the product.
//
//   zf_shots --list                     the pictures it makes, one name a line
//   zf_shots FOLDER [NAME...]           writes FOLDER/NAME.png (all when no name is given)
//   zf_shots --readme DOCS FOLDER [NAME...]   also copies the pictures the README shows into DOCS
#include "app/AppSettings.h"
#include "app/AppStyle.h"
#include "app/Commands.h"
#include "app/Translations.h"
#include "app/U_login.h"
#include "app/U_main.h"
#include "app/U_serverSetting.h"
#include "bills/BillPage.h"
#include "bills/BillPrint.h"
#include "bills/U_addProductList.h"
#include "tables/BillLines.h"
#include "domain/demo.h"
#include "excel/Workbook.h"
#include "finance/U_addBill.h"
#include "finance/U_getAllBill.h"
#include "harness/served_service.h"
#include "masterdata/MasterListPage.h"
#include "masterdata/U_addProduct.h"
#include "masterdata/U_product.h"
#include "outbox/Outbox.h"
#include "service/u_Public.h"
#include "stock/ReportChart.h"
#include "stock/U_businessAnalysis.h"
#include "stock/U_stocktaking.h"
#include "widgets/LabelPrintDialog.h"
#include "widgets/Messages.h"
#include "widgets/PageControl.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"
#include "widgets/SelectOnFocus.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char *kPassword = "demo pass 1";
const QSize kMainSize(1000, 584); // the main window in most pictures

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &why)
{
    throw Failure(why.toStdString());
}

void settle(int ms = 200)
{
    QTest::qWait(ms);
}

bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    return QTest::qWaitFor(done, ms);
}

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

/// The visible button under `root` whose text is `text`.
QAbstractButton *button(QWidget *root, const QString &text)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisible() && plain(b->text()) == text)
            return b;
    fail(QStringLiteral("no button \"%1\" in %2").arg(text, root->objectName()));
}

void click(QWidget *root, const QString &text)
{
    QAbstractButton *b = button(root, text);
    if (!b->isEnabled())
        fail(QStringLiteral("button \"%1\" is disabled").arg(text));
    b->click();
}

/// Types text into the widget that has the focus: ASCII key by key, as a keyboard (or a
/// scanner) does, and Chinese as an input method hands it over, one committed word.
void type(const QString &text)
{
    QString word;
    auto commit = [&word] {
        if (word.isEmpty())
            return;
        QInputMethodEvent event;
        event.setCommitString(word);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        word.clear();
    };
    for (QChar ch : text) {
        if (!QApplication::focusWidget())
            fail(QStringLiteral("nothing has the focus"));
        if (ch.unicode() < 0x80) {
            commit();
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        } else {
            word += ch;
        }
    }
    commit();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        fail(QStringLiteral("nothing has the focus"));
    QTest::keyClick(focus, key, modifiers);
}

/// Makes the box's window the active one (without a window manager a closed dialog leaves
/// none) and puts the focus into the box.
void focus(QWidget *box)
{
    QWidget *window = box->window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, 2000))
            fail(QStringLiteral("the window of %1 does not become active").arg(box->objectName()));
    }
    box->setFocus(Qt::OtherFocusReason);
    settle(30);
}

/// Puts the focus into a box, types the text and presses Enter.
void enter(QWidget *box, const QString &text)
{
    focus(box);
    if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        edit->selectAll();
    type(text);
    press(Qt::Key_Return);
    settle(100);
}

void enter(SearchBox *box, const QString &text)
{
    enter(box->edit(), text);
}

int rowCount(RecordGrid *grid)
{
    return grid->view()->model()->rowCount();
}

/// The first row whose `field` shows `text` (contains it when `part`).
int findRow(RecordGrid *grid, const QString &field, const QString &text, bool part = false)
{
    for (int row = 0; row < rowCount(grid); ++row) {
        const QString shown = grid->shownText(row, field);
        if (part ? shown.contains(text) : shown == text)
            return row;
    }
    fail(QStringLiteral("no row with %1 = %2").arg(field, text));
}

void selectRow(RecordGrid *grid, int row)
{
    QTableView *view = grid->view();
    int column = 0;
    while (column < view->model()->columnCount() && view->isColumnHidden(column))
        ++column;
    view->setCurrentIndex(view->model()->index(row, column));
    view->selectRow(row);
    view->scrollTo(view->currentIndex());
    settle(50);
}

/// A double click on a row: the view's signal of it, as the grid hears it.
void doubleClickRow(RecordGrid *grid, int row)
{
    selectRow(grid, row);
    emit grid->view()->doubleClicked(grid->view()->currentIndex());
}

void writePng(const QPixmap &picture, const QString &path)
{
    if (picture.isNull() || !picture.save(path, "PNG"))
        fail(QStringLiteral("cannot write %1").arg(path));
}

/// The screen's pixels inside `rect` (global coordinates): menus and popups are windows of
/// their own that a widget's grab() does not hold.
QPixmap screenArea(const QRect &rect)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect inside = rect.intersected(screen->geometry());
    return screen->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height());
}

/// Closes a modal window left open: a message box through its Yes or OK button, a dialog by
/// rejecting it. Questions a closing dialog asks ("是否放弃修改？") are answered Yes.
void closeModal(QWidget *modal)
{
    if (!modal || !modal->isVisible())
        return;
    Messages::setHandler([](Messages::Kind, const QString &) { return true; });
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QAbstractButton *yes = box->button(QMessageBox::Yes);
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        if (yes)
            yes->click();
        else if (ok)
            ok->click();
        else
            box->reject();
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
    Messages::setHandler(nullptr);
    settle(50);
}

/// How many withModal() calls wait for a window now; a message box no one waits for is an error.
int g_expecting = 0;

/// Calls `open`, which brings up a modal window (and usually waits in its loop until it is
/// closed); once the window is up and painted, `act` runs with it. A window `act` leaves open is
/// closed afterwards.
void withModal(const std::function<void()> &open, const std::function<void(QWidget *)> &act)
{
    QWidget *before = QApplication::activeModalWidget();
    bool ran = false;
    QString failure;
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (ran || !modal || modal == before || !modal->isVisible())
            return;
        ran = true;
        timer.stop();
        settle(250);
        try {
            act(modal);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        closeModal(modal);
    });
    ++g_expecting;
    timer.start();
    open();
    const bool opened = waitFor([&] { return ran; }, 15000);
    --g_expecting;
    if (!opened)
        fail(QStringLiteral("the window did not open"));
    if (!failure.isEmpty())
        fail(failure);
}

/// Runs `action` with every message it shows answered Yes (or OK) without a window; returns
/// their texts.
QStringList quietly(const std::function<void()> &action)
{
    QStringList texts;
    Messages::setHandler([&texts](Messages::Kind, const QString &text) {
        texts << text;
        return true;
    });
    try {
        action();
    } catch (...) {
        Messages::setHandler(nullptr);
        throw;
    }
    Messages::setHandler(nullptr);
    return texts;
}

/// The window nobody waits for (an error message, a picker where a code should have matched):
/// reported and closed, so one picture that goes wrong does not stop the others.
QStringList g_unexpected;
void watchUnexpected()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || g_expecting > 0 || !modal->isVisible())
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        const QString what = box ? box->text() : modal->windowTitle();
        g_unexpected << what;
        std::fprintf(stderr, "zf_shots: unexpected window: %s\n", qPrintable(what));
        closeModal(modal);
    });
    timer->start(1500);
}

/// The demo service, the logged-in main window and the folder the pictures go to.
class Studio
{
public:
    explicit Studio(const QString &outFolder);
    ~Studio();

    TFmain &main() { return *m_main; }
    ServiceClient &service() { return m_service; }
    const LoginContext &login() const { return m_login; }
    QString path(const QString &name) const { return QDir(m_out).filePath(name + QStringLiteral(".png")); }
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }

    /// Saves a widget (a window, a dialog or a part of one) as the picture `name`.
    void save(QWidget *widget, const QString &name) { writePng(widget->grab(), path(name)); }
    /// Renders page `page` of a PDF as the picture `name`.
    void savePdf(const QString &pdf, const QString &name, int dpi = 100, int page = 1);

    /// Runs a menu command as its menu item does.
    void command(const QString &actionName);
    /// The page in front.
    QWidget *page() const { return m_main->pageControl()->currentPage(); }
    template <class Page> Page *page() const
    {
        auto *p = qobject_cast<Page *>(page());
        if (!p)
            fail(QStringLiteral("the page in front is not the expected one"));
        return p;
    }
    /// The grid of the page in front (its first RecordGrid).
    RecordGrid *grid() const;
    /// Runs a command that first asks for a warehouse, choosing `warehouse` in the picker.
    void warehouseCommand(const QString &actionName, const QString &warehouse);
    /// Takes the row showing `text` in the picker `modal` (a MasterPicker or a stock picker).
    static void choose(QWidget *modal, const QString &field, const QString &text);
    /// Closes every page and window opened for the previous picture and sets the main window's size.
    void reset(QSize size = kMainSize);

    /// The service is switched off for the window (the bills then wait in the outbox) and on again.
    void goOffline();
    void goOnline();

private:
    void start();
    void logIn();

    QString m_out;
    QTemporaryDir m_scratch;
    std::unique_ptr<zf::ServedService> m_served;
    ServiceClient m_service;
    LoginContext m_login;
    SettingsFolders m_folders;
    std::unique_ptr<TFmain> m_main;
    QUrl m_online;
};

Studio::Studio(const QString &outFolder) : m_out(outFolder)
{
    if (!m_scratch.isValid())
        fail(QStringLiteral("no temporary folder"));
    m_folders.program = m_scratch.filePath(QStringLiteral("program"));
    m_folders.user = m_scratch.filePath(QStringLiteral("config"));
    QDir().mkpath(m_folders.program);
    QDir().mkpath(m_folders.user);
    start();
    logIn();
}

Studio::~Studio()
{
    if (m_main) {
        Messages::setHandler([](Messages::Kind, const QString &) { return true; });
        m_main->pageControl()->closeAll();
        m_main->hide();
        m_main.reset();
        Messages::setHandler(nullptr);
    }
}

void Studio::start()
{
    const std::string pictures = m_scratch.filePath(QStringLiteral("demo-pictures")).toStdString();
    zf::ServedOptions options;
    options.folderPrefix = "zf-shots-";
    options.threads = 2;
    options.servePictures = true;
    options.prepare = [&pictures](zf::Database &db, const zf::AccountsConfig &config) {
        zf::Accounts accounts(db, config);
        zf::createDemo(db, accounts, kPassword, pictures);
    };
    m_served = std::make_unique<zf::ServedService>(options);
    // The demo's photos, where the service serves pictures from.
    std::filesystem::copy(pictures, m_served->picturesFolder(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    m_online = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_served->port()));
    m_service.setBaseUrl(m_online);
}

// Through the login window, as the operator logs in.
void Studio::logIn()
{
    TFlogin window(m_service, m_login, m_folders);
    withModal([&] { window.exec(); },
              [&](QWidget *) {
                  enter(window.Edit_Ename, QString::fromUtf8(zf::kDemoShop));
                  type(QStringLiteral("1"));
                  press(Qt::Key_Return);
                  type(QString::fromLatin1(kPassword));
                  press(Qt::Key_Return);
                  if (!waitFor([&] { return !window.isVisible(); }))
                      fail(QStringLiteral("the login did not succeed"));
              });
    if (m_login.enterpriseId == 0)
        fail(QStringLiteral("the login did not succeed"));
    m_main = std::make_unique<TFmain>(m_service, m_login, m_folders);
    installCommands(*m_main);
    m_main->move(0, 0);
    m_main->resize(kMainSize);
    m_main->show();
    if (!QTest::qWaitForWindowExposed(m_main.get()))
        fail(QStringLiteral("the main window did not show"));
    settle(300);
}

void Studio::savePdf(const QString &pdf, const QString &name, int dpi, int page)
{
    QProcess render;
    const QString stem = scratch(QStringLiteral("page"));
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                              QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                              QString::number(page), QStringLiteral("-singlefile"), pdf, stem});
    if (!render.waitForFinished(60000) || render.exitStatus() != QProcess::NormalExit || render.exitCode() != 0)
        fail(QStringLiteral("pdftoppm failed on %1: %2").arg(pdf, QString::fromLocal8Bit(render.readAllStandardError())));
    QFile::remove(path(name));
    if (!QFile::copy(stem + QStringLiteral(".png"), path(name)))
        fail(QStringLiteral("cannot write %1").arg(path(name)));
    QFile::remove(stem + QStringLiteral(".png"));
}

void Studio::command(const QString &actionName)
{
    QAction *action = m_main->action(actionName);
    if (!action || !action->isVisible())
        fail(QStringLiteral("no command %1").arg(actionName));
    action->trigger();
    settle(300);
}

RecordGrid *Studio::grid() const
{
    QWidget *p = page();
    RecordGrid *g = p ? p->findChild<RecordGrid *>() : nullptr;
    if (!g)
        fail(QStringLiteral("the page has no grid"));
    return g;
}

void Studio::choose(QWidget *modal, const QString &field, const QString &text)
{
    auto *grid = modal->findChild<RecordGrid *>();
    if (!grid)
        fail(QStringLiteral("the picker has no list"));
    selectRow(grid, findRow(grid, field, text));
    focus(grid->view());
    press(Qt::Key_Return);
}

void Studio::warehouseCommand(const QString &actionName, const QString &warehouse)
{
    withModal([&] { command(actionName); },
              [&](QWidget *picker) { choose(picker, QStringLiteral("仓库名称"), warehouse); });
    settle(300);
}

void Studio::reset(QSize size)
{
    for (int tries = 0; tries < 10 && QApplication::activeModalWidget(); ++tries)
        closeModal(QApplication::activeModalWidget());
    Messages::setHandler([](Messages::Kind, const QString &) { return true; });
    m_main->pageControl()->closeAll();
    Messages::setHandler(nullptr);
    m_main->resize(size);
    m_main->activateWindow();
    settle(200);
}

void Studio::goOffline()
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    m_service.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
}

void Studio::goOnline()
{
    m_service.setBaseUrl(m_online);
}

// ---- Helpers shared by several pictures -------------------------------------------------------

/// A bill page's party and warehouse, typed by name and taken with Enter.
void chooseHeader(BillPage *bill, const QString &party, const QString &warehouse)
{
    enter(bill->SearchBox_Name, party);
    enter(bill->SearchBox_Warehouse, warehouse);
}

/// Codes scanned (typed with Enter) into the bill's product number column, one line each.
void scan(const QStringList &codes)
{
    for (const QString &code : codes) {
        type(code);
        press(Qt::Key_Return);
        settle(80);
    }
}

/// Sets a line's quantity by typing into its cell.
void setQuantity(BillPage *bill, int row, const QString &quantity)
{
    if (!bill->DBGridEh1->isAncestorOf(QApplication::focusWidget()))
        focus(bill->DBGridEh1->view());
    bill->moveTo(row, BillLines::Quantity);
    settle(50);
    type(quantity);
    press(Qt::Key_Tab);
    settle(50);
}

/// Pays with an account and an amount, typed into the totals.
void pay(BillPage *bill, const QString &account, const QString &amount)
{
    enter(bill->SearchBox_Paytype, account);
    enter(bill->Edit_ActualSum, amount);
}

/// A purchase bill of three drinks from the drinks supplier, paid in part; left unsaved.
BillPage *purchaseBill(Studio &s)
{
    s.command(QStringLiteral("Action_inPurchaseBill"));
    auto *bill = s.page<BillPage>();
    chooseHeader(bill, QStringLiteral("杭州清泉饮品有限公司"), QStringLiteral("主仓库"));
    scan({QStringLiteral("P001"), QStringLiteral("P004"), QStringLiteral("P007")});
    // From the last line up: the cursor waits on the last line scanned.
    setQuantity(bill, 2, QStringLiteral("12"));
    setQuantity(bill, 1, QStringLiteral("24"));
    setQuantity(bill, 0, QStringLiteral("24"));
    pay(bill, QStringLiteral("现金"), QStringLiteral("100"));
    return bill;
}

/// A sale to 散客 scanned from barcodes, paid in cash; left unsaved.
BillPage *saleBill(Studio &s)
{
    s.command(QStringLiteral("Action_inSaleBill"));
    auto *bill = s.page<BillPage>();
    chooseHeader(bill, QStringLiteral("散客"), QStringLiteral("主仓库"));
    scan({QStringLiteral("6901234500011"), QStringLiteral("6901234500011"), QStringLiteral("6901234500097"),
          QStringLiteral("6901234500110"), QStringLiteral("6901234500189")});
    pay(bill, QStringLiteral("现金"), bill->Edit_PayableSum->text());
    return bill;
}

/// Submits a bill, answering "保存成功"; `grab` gets the box first.
void submit(BillPage *bill, const std::function<void(QWidget *)> &grab = {})
{
    withModal([&] { bill->BitBtn_ok->click(); },
              [&](QWidget *box) {
                  if (!qobject_cast<QMessageBox *>(box) || !static_cast<QMessageBox *>(box)->text().contains(QStringLiteral("成功")))
                      fail(QStringLiteral("the bill was not saved: %1").arg(qobject_cast<QMessageBox *>(box)
                                                                                ? static_cast<QMessageBox *>(box)->text()
                                                                                : QString()));
                  if (grab)
                      grab(box);
              });
    settle(200);
}

/// The stored purchase bill with most lines, opened read-only from 采购单汇总表.
BillPage *storedPurchase(Studio &s)
{
    s.command(QStringLiteral("Action_getAllPurchase"));
    RecordGrid *grid = s.grid();
    selectRow(grid, 0);
    click(s.page(), QStringLiteral("查看单据"));
    settle(400);
    return s.page<BillPage>();
}

/// The print window of `open`'s bill: each layout exported to PDF and rendered.
void billPdfs(Studio &s, const std::function<void()> &open, const QList<QPair<PrintLayout, QString>> &pictures)
{
    withModal(open, [&](QWidget *modal) {
        auto *print = qobject_cast<TFbillPrint *>(modal);
        if (!print)
            fail(QStringLiteral("the print window did not open"));
        for (const auto &[layout, name] : pictures) {
            print->ComboBox_layout->setCurrentIndex(int(printLayouts().indexOf(layout)));
            settle(100);
            const QString pdf = s.scratch(name + QStringLiteral(".pdf"));
            if (!print->exportPdf(pdf))
                fail(QStringLiteral("the PDF was not written"));
            s.savePdf(pdf, name);
        }
        print->ComboBox_layout->setCurrentIndex(0);
    });
}

/// The cash flow of the whole period the demo covers.
TFgetAllBill *cashFlow(Studio &s)
{
    s.command(QStringLiteral("Action_getAllBill"));
    auto *flow = s.page<TFgetAllBill>();
    flow->startDate->setDate(QDate::currentDate().addMonths(-2));
    flow->BitBtn_find->click();
    settle(300);
    return flow;
}

/// A payment or receipt of the cash flow, by its 单据类型 ("付款单") and 单位类型 ("供应商"),
/// opened in its print window with a double click.
void paymentPdfs(Studio &s, const QString &kind, const QString &partyType,
                 const QList<QPair<PrintLayout, QString>> &pictures)
{
    TFgetAllBill *flow = cashFlow(s);
    RecordGrid *grid = flow->DBGridEh1;
    int row = 0;
    while (row < rowCount(grid) && (grid->shownText(row, QStringLiteral("单据类型")) != kind ||
                                    grid->shownText(row, QStringLiteral("单位类型")) != partyType))
        ++row;
    if (row == rowCount(grid))
        fail(QStringLiteral("no %1 of a %2 in the cash flow").arg(kind, partyType));
    billPdfs(s, [&] { doubleClickRow(flow->DBGridEh1, row); }, pictures);
}

/// 库存查询 of the main warehouse.
RecordGrid *stockOfMain(Studio &s)
{
    s.warehouseCommand(QStringLiteral("Action_Stock"), QStringLiteral("主仓库"));
    return s.grid();
}

/// The movements of 矿泉水 in the main warehouse with the chart shown.
ReportChart *movementsChart(Studio &s)
{
    RecordGrid *stock = stockOfMain(s);
    doubleClickRow(stock, findRow(stock, QStringLiteral("商品名称"), QStringLiteral("矿泉水")));
    settle(400);
    QWidget *page = s.page();
    click(page, QStringLiteral("查询"));
    auto *chart = page->findChild<ReportChart *>();
    if (!chart)
        fail(QStringLiteral("no chart"));
    chart->toggleButton()->setChecked(true);
    settle(500);
    return chart;
}

/// 进销存汇总表 of the main warehouse with the chart of the top 20.
ReportChart *summaryChart(Studio &s)
{
    s.warehouseCommand(QStringLiteral("Action_getProductChangeList"), QStringLiteral("主仓库"));
    QWidget *page = s.page();
    click(page, QStringLiteral("查询"));
    settle(300);
    auto *chart = page->findChild<ReportChart *>();
    if (!chart)
        fail(QStringLiteral("no chart"));
    chart->toggleButton()->setChecked(true);
    settle(500);
    return chart;
}

/// 经营分析 in the given view.
TFbusinessAnalysis *analysis(Studio &s, const QString &view)
{
    s.command(QStringLiteral("Action_businessAnalysis"));
    auto *page = s.page<TFbusinessAnalysis>();
    const int index = page->ComboBox_view->findText(view);
    if (index < 0)
        fail(QStringLiteral("no view %1").arg(view));
    page->ComboBox_view->setCurrentIndex(index);
    page->BitBtn_find->click();
    settle(600);
    return page;
}

/// The label window of the product list, for the rows showing the given product numbers.
void labels(Studio &s, const QStringList &numbers, const std::function<void(LabelPrintDialog *)> &act)
{
    s.command(QStringLiteral("Action_product"));
    auto *list = s.page<TFproduct>();
    QTableView *view = list->DBGridEh1->view();
    view->clearSelection();
    for (const QString &num : numbers) {
        const int row = findRow(list->DBGridEh1, QStringLiteral("商品编号"), num);
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    withModal([&] { list->BitBtn_labels->click(); },
              [&](QWidget *modal) {
                  auto *dialog = qobject_cast<LabelPrintDialog *>(modal);
                  if (!dialog)
                      fail(QStringLiteral("the label window did not open"));
                  act(dialog);
              });
}

/// An in-shop code for the loose sweets (P027), which have no barcode: "生成店内码" on the list.
void giveShopCode(Studio &s)
{
    s.command(QStringLiteral("Action_product"));
    auto *list = s.page<TFproduct>();
    const int row = findRow(list->DBGridEh1, QStringLiteral("商品编号"), QStringLiteral("P027"));
    if (!list->DBGridEh1->shownText(row, QStringLiteral("条码")).isEmpty())
        return;
    selectRow(list->DBGridEh1, row);
    quietly([&] { list->BitBtn_shopCode->click(); });
    s.reset();
}

/// A workbook of new products with one already in the shop, imported in 批量添加商品.
QString importWorkbook(Studio &s)
{
    const struct
    {
        const char *num, *name, *type, *barcode, *supplier, *standard, *unit, *sale, *buy, *quantity, *cost;
    } rows[] = {
        {"P101", "菊花茶", "饮料", "6901234501018", "杭州清泉饮品有限公司", "500ml", "瓶", "4.5", "2.8", "24", "2.7"},
        {"P102", "椰子汁", "饮料", "6901234501025", "杭州清泉饮品有限公司", "245ml", "罐", "4", "2.4", "24", "2.35"},
        {"P103", "芝麻糖", "零食", "6901234501032", "金华百味食品厂", "200g", "袋", "9.9", "6", "10", "5.8"},
        {"P001", "矿泉水", "饮料", "6901234500011", "杭州清泉饮品有限公司", "550ml", "瓶", "2", "1.2", "48", "1.15"},
        {"P104", "山核桃", "零食", "6901234501049", "临安山核桃合作社", "250g", "袋", "45", "30", "6", "29"},
        {"P105", "海苔", "零食", "", "金华百味食品厂", "40g", "袋", "12", "abc", "10", "7"},
    };
    excel::OutTable table;
    table.titles = TFaddProductList::templateTitles();
    for (const auto &r : rows)
        table.rows.append({excel::OutCell(QString::fromUtf8(r.num)), excel::OutCell(QString::fromUtf8(r.name)),
                           excel::OutCell(QString::fromUtf8(r.type)), excel::OutCell(QString::fromUtf8(r.barcode)),
                           excel::OutCell(QString::fromUtf8(r.supplier)), excel::OutCell(QString::fromUtf8(r.standard)),
                           excel::OutCell(), excel::OutCell(QString::fromUtf8(r.unit)),
                           excel::OutCell(QString::fromUtf8(r.sale)), excel::OutCell(QString::fromUtf8(r.buy)),
                           excel::OutCell(), excel::OutCell(), excel::OutCell(QString::fromUtf8(r.quantity)),
                           excel::OutCell(QString::fromUtf8(r.cost))});
    const QString path = s.scratch(QStringLiteral("新品进货单.xlsx"));
    excel::writeTable(path, table);
    return path;
}

/// The import window after importing the workbook; `act` runs with it open.
void importWindow(Studio &s, const std::function<void(TFaddProductList *)> &act)
{
    const QString workbook = importWorkbook(s);
    TFaddProductList::setFileChooser(
        [workbook](QWidget *, TFaddProductList::FileDialog, const QString &, const QString &) { return workbook; });
    withModal([&] { s.command(QStringLiteral("Action_productList")); },
              [&](QWidget *modal) {
                  auto *window = qobject_cast<TFaddProductList *>(modal);
                  if (!window)
                      fail(QStringLiteral("the import window did not open"));
                  quietly([&] {
                      window->BitBtn_import->click();
                      waitFor([&] { return !window->BitBtn_cancel->isVisible(); }, 30000);
                  });
                  settle(300);
                  act(window);
              });
    TFaddProductList::setFileChooser(nullptr);
}

// ---- The pictures ------------------------------------------------------------------------------

void shotLogin(Studio &s)
{
    LoginContext login;
    TFlogin window(s.service(), login, SettingsFolders{s.scratch(QStringLiteral("login")), s.scratch(QStringLiteral("login")), false});
    withModal([&] { window.exec(); },
              [&](QWidget *) {
                  enter(window.Edit_Ename, QString::fromUtf8(zf::kDemoShop));
                  type(QStringLiteral("1"));
                  press(Qt::Key_Return);
                  type(QStringLiteral("secret"));
                  settle(100);
                  s.save(&window, QStringLiteral("01-login"));
              });
}

void shotServerSetting(Studio &s)
{
    LoginContext login;
    const SettingsFolders folders{s.scratch(QStringLiteral("login")), s.scratch(QStringLiteral("login")), false};
    TFlogin window(s.service(), login, folders);
    withModal([&] { window.exec(); },
              [&](QWidget *) {
                  withModal([&] { window.Bit_Server->click(); },
                            [&](QWidget *modal) {
                                auto *setting = qobject_cast<TFserverSetting *>(modal);
                                if (!setting)
                                    fail(QStringLiteral("服务器设置 did not open"));
                                focus(setting->Edit_Url);
                                setting->Edit_Url->selectAll();
                                type(QStringLiteral("http://192.168.1.20:8086/"));
                                s.save(setting, QStringLiteral("02-server-setting"));
                            });
              });
}

void shotMenus(Studio &s)
{
    QMenuBar *bar = s.main().menuBar();
    QList<QPixmap> parts;
    for (QAction *menuAction : bar->actions()) {
        QMenu *menu = menuAction->menu();
        if (!menu || !menuAction->isVisible() || plain(menuAction->text()) == QStringLiteral("帮助"))
            continue;
        const QRect item = bar->actionGeometry(menuAction);
        menu->popup(bar->mapToGlobal(item.bottomLeft()));
        settle(300);
        const QRect menuRect = menu->geometry();
        const QPoint barTop = bar->mapToGlobal(QPoint(0, 0));
        QRect area = QRect(barTop, QSize(1, bar->height())).united(menuRect);
        area.setLeft(std::min(bar->mapToGlobal(item.topLeft()).x(), menuRect.left()));
        area.setRight(std::max(menuRect.right(), bar->mapToGlobal(item.topRight()).x()) + 6);
        area.setBottom(menuRect.bottom() + 8);
        parts << screenArea(area);
        menu->hide();
        settle(100);
    }
    int width = 0, height = 0;
    for (const QPixmap &p : parts) {
        width += p.width() + 12;
        height = std::max(height, p.height());
    }
    QPixmap all(width, height);
    all.fill(s.main().palette().window().color());
    QPainter painter(&all);
    int x = 0;
    for (const QPixmap &p : parts) {
        painter.drawPixmap(x, 0, p);
        x += p.width() + 12;
    }
    painter.end();
    writePng(all, s.path(QStringLiteral("03-menus")));
}

void shotProductList(Studio &s)
{
    s.command(QStringLiteral("Action_product"));
    selectRow(s.grid(), 0);
    s.save(&s.main(), QStringLiteral("04-product-list"));
}

void shotProductDialog(Studio &s)
{
    s.command(QStringLiteral("Action_product"));
    RecordGrid *grid = s.grid();
    selectRow(grid, findRow(grid, QStringLiteral("商品编号"), QStringLiteral("P007")));
    withModal([&] { click(s.page(), QStringLiteral("修改")); },
              [&](QWidget *dialog) {
                  settle(500); // the photo is fetched
                  s.save(dialog, QStringLiteral("05-product-dialog"));
              });
}

void shotPicker(Studio &s)
{
    s.command(QStringLiteral("Action_inPurchaseBill"));
    auto *bill = s.page<BillPage>();
    withModal([&] { bill->SearchBox_Name->button()->click(); },
        [&](QWidget *picker) {
            if (auto *grid = picker->findChild<RecordGrid *>())
                selectRow(grid, 0);
            s.save(picker, QStringLiteral("06-picker"));
        });
}

void shotPurchaseBill(Studio &s)
{
    purchaseBill(s);
    s.save(&s.main(), QStringLiteral("07-purchase-bill"));
}

void shotSaved(Studio &s)
{
    submit(purchaseBill(s), [&](QWidget *box) { s.save(box, QStringLiteral("08-saved")); });
}

void shotSaleBill(Studio &s)
{
    saleBill(s);
    s.save(&s.main(), QStringLiteral("09-sale-bill"));
}

void shotStockPicker(Studio &s)
{
    s.command(QStringLiteral("Action_inSaleBill"));
    auto *bill = s.page<BillPage>();
    chooseHeader(bill, QStringLiteral("文三路便利店"), QStringLiteral("主仓库"));
    withModal(
        [&] {
            if (!bill->DBGridEh1->isAncestorOf(QApplication::focusWidget()))
                focus(bill->DBGridEh1->view());
            bill->moveTo(bill->lines().count() - 1, BillLines::ProductNum);
            type(QStringLiteral("水"));
            press(Qt::Key_Return);
        },
        [&](QWidget *picker) {
            if (auto *grid = picker->findChild<RecordGrid *>())
                selectRow(grid, 0);
            s.save(&s.main(), QStringLiteral("10-stock-picker")); // the picker over its bill
            const QRect area = s.main().frameGeometry().united(picker->frameGeometry());
            writePng(screenArea(area), s.path(QStringLiteral("10-stock-picker")));
        });
}

void shotPayment(Studio &s)
{
    withModal([&] { s.command(QStringLiteral("Action_addBill5")); },
              [&](QWidget *modal) {
                  auto *payment = qobject_cast<TFaddBill *>(modal);
                  if (!payment)
                      fail(QStringLiteral("the payment window did not open"));
                  enter(payment->SearchBox_Name, QStringLiteral("金华百味食品厂"));
                  enter(payment->SearchBox_Paytype, QStringLiteral("现金"));
                  focus(payment->Edit_ActualSum);
                  type(QStringLiteral("500"));
                  focus(payment->Edit_comment);
                  type(QStringLiteral("十一月货款"));
                  settle(100);
                  s.save(payment, QStringLiteral("11-payment"));
              });
}

void shotSupplierStatement(Studio &s)
{
    s.command(QStringLiteral("Action_getBillByPartyType1"));
    selectRow(s.grid(), 0);
    s.save(&s.main(), QStringLiteral("12-supplier-statement"));
}

void shotPartyCashFlow(Studio &s)
{
    s.command(QStringLiteral("Action_getBillByPartyType1"));
    RecordGrid *grid = s.grid();
    selectRow(grid, findRow(grid, QStringLiteral("单位名称"), QStringLiteral("杭州清泉饮品有限公司"), true));
    click(s.page(), QStringLiteral("查看单据"));
    settle(400);
    s.save(&s.main(), QStringLiteral("13-party-cash-flow"));
}

void shotCashFlow(Studio &s)
{
    cashFlow(s);
    s.save(&s.main(), QStringLiteral("14-cash-flow"));
}

void shotStock(Studio &s)
{
    RecordGrid *grid = stockOfMain(s);
    selectRow(grid, 0);
    s.save(&s.main(), QStringLiteral("15-stock"));
}

void shotStockWarning(Studio &s)
{
    RecordGrid *grid = stockOfMain(s);
    selectRow(grid, findRow(grid, QStringLiteral("商品名称"), QStringLiteral("坚果礼盒")));
    withModal([&] { click(s.page(), QStringLiteral("库存预警")); },
              [&](QWidget *dialog) { s.save(dialog, QStringLiteral("16-stock-warning")); });
}

void shotMovementsChart(Studio &s)
{
    movementsChart(s);
    s.save(&s.main(), QStringLiteral("17-movements-chart"));
}

void shotPurchaseSummary(Studio &s)
{
    s.command(QStringLiteral("Action_getAllPurchase"));
    selectRow(s.grid(), 0);
    s.save(&s.main(), QStringLiteral("18-purchase-summary"));
}

void shotBillView(Studio &s)
{
    storedPurchase(s);
    s.save(&s.main(), QStringLiteral("19-bill-view"));
}

void shotPsiSummary(Studio &s)
{
    summaryChart(s);
    s.save(&s.main(), QStringLiteral("20-psi-summary"));
}

void shotExportMenu(Studio &s)
{
    s.warehouseCommand(QStringLiteral("Action_getProductChangeList"), QStringLiteral("主仓库"));
    click(s.page(), QStringLiteral("查询"));
    settle(300);
    RecordGrid *grid = s.grid();
    selectRow(grid, 1);
    QTableView *view = grid->view();
    const QPoint at = view->visualRect(view->currentIndex()).center();
    bool shown = false;
    QTimer::singleShot(400, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        if (popup) {
            const QRect area = popup->frameGeometry().adjusted(-200, -60, 60, 40);
            writePng(screenArea(area), s.path(QStringLiteral("21-export-menu")));
            shown = true;
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    waitFor([&] { return shown; }, 3000);
    if (!shown)
        fail(QStringLiteral("the grid's menu did not open"));
}

void shotImport(Studio &s)
{
    importWindow(s, [&](TFaddProductList *window) { s.save(window, QStringLiteral("22-import")); });
}

void shotImportBill(Studio &s)
{
    importWindow(s, [&](TFaddProductList *window) {
        // 生成采购单: with two suppliers in the sheet it warns first, then the bill opens.
        quietly([&] { window->BitBtn_bill->click(); });
        settle(400);
    });
    auto *bill = s.page<BillPage>();
    enter(bill->SearchBox_Warehouse, QStringLiteral("主仓库"));
    s.save(&s.main(), QStringLiteral("23-import-bill"));
}

void shotPrintPreview(Studio &s)
{
    BillPage *bill = saleBill(s);
    submit(bill);
    withModal([&] { bill->BitBtn4->click(); },
              [&](QWidget *print) {
                  print->resize(700, 600);
                  settle(300);
                  s.save(print, QStringLiteral("24-print-preview"));
              });
}

void shotStocktaking(Studio &s)
{
    s.warehouseCommand(QStringLiteral("Action_stocktaking"), QStringLiteral("主仓库"));
    auto *count = s.page<TFstocktaking>();
    // The two gift boxes scanned one by one.
    focus(count->Edit_scan);
    for (int i = 0; i < 2; ++i) {
        type(QStringLiteral("6901234500127"));
        press(Qt::Key_Return);
        settle(80);
    }
    // Counted by hand in the 盘点数量 column: a difference against the books here and there.
    const struct
    {
        const char *num;
        int difference;
    } counted[] = {{"P001", 0}, {"P002", -1}, {"P003", 0}, {"P004", 2}, {"P005", 0}, {"P006", -1}};
    for (const auto &c : counted)
        for (int row = 0; row < count->Grid->rowCount(); ++row) {
            QTableWidgetItem *num = count->Grid->item(row, TFstocktaking::ColNum);
            if (!num || num->text() != QLatin1String(c.num))
                continue;
            const int book = count->Grid->item(row, TFstocktaking::ColBook)->text().toInt();
            focus(count->Grid);
            count->Grid->setCurrentCell(row, TFstocktaking::ColCounted);
            count->Grid->editItem(count->Grid->item(row, TFstocktaking::ColCounted));
            settle(50);
            type(QString::number(book + c.difference));
            press(Qt::Key_Return);
            settle(50);
        }
    focus(count->Edit_scan);
    count->Grid->scrollToTop();
    settle(200);
    s.save(&s.main(), QStringLiteral("25-stocktaking"));
}

void shotBusinessAnalysis(Studio &s)
{
    s.reset(QSize(1280, 760));
    analysis(s, QStringLiteral("按日"));
    s.save(&s.main(), QStringLiteral("60-business-analysis"));
}

void shotBusinessAnalysisNames(Studio &s)
{
    s.reset(QSize(1280, 760));
    analysis(s, QStringLiteral("商品销售额前20"));
    s.save(&s.main(), QStringLiteral("77-business-analysis-names"));
}

void shotBillLayouts(Studio &s, PrintLayout layout, const QString &name)
{
    BillPage *bill = storedPurchase(s);
    billPdfs(s, [&] { bill->BitBtn4->click(); }, {{layout, name}});
}

void shotCashFlowPdf(Studio &s)
{
    TFgetAllBill *flow = cashFlow(s);
    const QString pdf = s.scratch(QStringLiteral("cash-flow.pdf"));
    if (!flow->writePdf(pdf))
        fail(QStringLiteral("the cash flow PDF was not written"));
    s.savePdf(pdf, QStringLiteral("65-cash-flow-pdf"));
}

void shotStepsChart(Studio &s)
{
    ReportChart *chart = movementsChart(s);
    chart->resize(900, 380);
    s.save(chart, QStringLiteral("66-stock-steps-chart"));
}

void shotBarsChart(Studio &s)
{
    ReportChart *chart = summaryChart(s);
    chart->resize(1200, 420); // the chart alone, wide enough for the names of twenty products
    s.save(chart, QStringLiteral("67-summary-bars-chart"));
}

void shotLabelPreview(Studio &s)
{
    giveShopCode(s);
    labels(s, {QStringLiteral("P027"), QStringLiteral("P001"), QStringLiteral("P012"), QStringLiteral("P022")},
           [&](LabelPrintDialog *dialog) {
               dialog->ComboBox_layout->setCurrentIndex(dialog->ComboBox_layout->findData(QStringLiteral("a4-3x8")));
               for (int row = 0; row < dialog->Grid_lines->rowCount(); ++row)
                   if (auto *copies = qobject_cast<QSpinBox *>(dialog->Grid_lines->cellWidget(row, 4)))
                       copies->setValue(3);
               dialog->SpinEdit_start->setValue(3);
               withModal([&] { dialog->BitBtn_preview->click(); },
                         [&](QWidget *preview) {
                             preview->setGeometry(100, 20, 1000, 760);
                             settle(500);
                             s.save(preview, QStringLiteral("68-label-preview"));
                         });
           });
}

void shotLabel(Studio &s)
{
    giveShopCode(s);
    labels(s, {QStringLiteral("P027")}, [&](LabelPrintDialog *dialog) {
        dialog->ComboBox_layout->setCurrentIndex(dialog->ComboBox_layout->findData(QStringLiteral("50x30")));
        const QString pdf = s.scratch(QStringLiteral("label.pdf"));
        dialog->writePdf(pdf);
        s.savePdf(pdf, QStringLiteral("69-label"), 300);
    });
}

// Bills submitted while the service is away wait in the outbox: the network goes away after a
// bill is entered and before it is submitted. One of them is refused when it is sent (more than
// the stock), two wait.
void fillOutbox(Studio &s)
{
    Outbox *outbox = s.main().outbox();
    if (!outbox)
        fail(QStringLiteral("no outbox"));
    if (outbox->store().waitingCount() + outbox->store().refusedCount() > 0)
        return;
    auto submitQueued = [&](BillPage *bill) {
        const QStringList said = quietly([&] { bill->BitBtn_ok->click(); });
        if (said.isEmpty() || !said.last().contains(QStringLiteral("待发送")))
            fail(QStringLiteral("the bill was not queued: %1").arg(said.join(QLatin1Char(' '))));
    };
    s.command(QStringLiteral("Action_inSaleBill"));
    auto *tooMany = s.page<BillPage>();
    chooseHeader(tooMany, QStringLiteral("蓝天物业公司"), QStringLiteral("主仓库"));
    scan({QStringLiteral("P012")});
    setQuantity(tooMany, 0, QStringLiteral("200"));
    s.goOffline();
    submitQueued(tooMany);
    s.goOnline();
    outbox->trySending();
    if (!waitFor([&] { return outbox->store().refusedCount() > 0; }, 10000))
        fail(QStringLiteral("the service did not refuse the bill"));
    s.reset();

    BillPage *sale = saleBill(s);
    BillPage *purchase = purchaseBill(s);
    s.goOffline();
    submitQueued(sale);
    submitQueued(purchase);
    outbox->trySending();
    settle(300);
    s.reset();
}

void shotOutboxStatus(Studio &s)
{
    fillOutbox(s);
    s.save(s.main().statusBar(), QStringLiteral("70-outbox-status-bar"));
}

void shotOutboxPage(Studio &s)
{
    fillOutbox(s);
    s.command(QStringLiteral("Action_outbox"));
    selectRow(s.grid(), 0);
    s.save(&s.main(), QStringLiteral("71-outbox-page"));
}

/// Every picture of the guide and what makes it, in the guide's order.
const struct
{
    const char *name;
    std::function<void(Studio &)> make;
} kShots[] = {
    {"01-login", shotLogin},
    {"02-server-setting", shotServerSetting},
    {"03-menus", shotMenus},
    {"04-product-list", shotProductList},
    {"05-product-dialog", shotProductDialog},
    {"06-picker", shotPicker},
    {"07-purchase-bill", shotPurchaseBill},
    {"08-saved", shotSaved},
    {"09-sale-bill", shotSaleBill},
    {"10-stock-picker", shotStockPicker},
    {"11-payment", shotPayment},
    {"12-supplier-statement", shotSupplierStatement},
    {"13-party-cash-flow", shotPartyCashFlow},
    {"14-cash-flow", shotCashFlow},
    {"15-stock", shotStock},
    {"16-stock-warning", shotStockWarning},
    {"17-movements-chart", shotMovementsChart},
    {"18-purchase-summary", shotPurchaseSummary},
    {"19-bill-view", shotBillView},
    {"20-psi-summary", shotPsiSummary},
    {"21-export-menu", shotExportMenu},
    {"22-import", shotImport},
    {"23-import-bill", shotImportBill},
    {"24-print-preview", shotPrintPreview},
    {"25-stocktaking", shotStocktaking},
    {"60-business-analysis", shotBusinessAnalysis},
    {"61-bill-a4", [](Studio &s) { shotBillLayouts(s, PrintLayout::A4, QStringLiteral("61-bill-a4")); }},
    {"62-bill-a5", [](Studio &s) { shotBillLayouts(s, PrintLayout::A5Landscape, QStringLiteral("62-bill-a5")); }},
    {"63-bill-receipt", [](Studio &s) { shotBillLayouts(s, PrintLayout::Receipt80, QStringLiteral("63-bill-receipt")); }},
    {"64-bill-three-part",
     [](Studio &s) { shotBillLayouts(s, PrintLayout::ThreePart, QStringLiteral("64-bill-three-part")); }},
    {"65-cash-flow-pdf", shotCashFlowPdf},
    {"66-stock-steps-chart", shotStepsChart},
    {"67-summary-bars-chart", shotBarsChart},
    {"68-label-preview", shotLabelPreview},
    {"69-label", shotLabel},
    {"73-payment-a4",
     [](Studio &s) { paymentPdfs(s, QStringLiteral("付款单"), QStringLiteral("供应商"), {{PrintLayout::A4, QStringLiteral("73-payment-a4")}}); }},
    {"74-payment-a5",
     [](Studio &s) {
         paymentPdfs(s, QStringLiteral("付款单"), QStringLiteral("供应商"), {{PrintLayout::A5Landscape, QStringLiteral("74-payment-a5")}});
     }},
    {"75-receipt-roll",
     [](Studio &s) {
         paymentPdfs(s, QStringLiteral("收款单"), QStringLiteral("客户"), {{PrintLayout::Receipt80, QStringLiteral("75-receipt-roll")}});
     }},
    {"76-payment-three-part",
     [](Studio &s) {
         paymentPdfs(s, QStringLiteral("付款单"), QStringLiteral("供应商"), {{PrintLayout::ThreePart, QStringLiteral("76-payment-three-part")}});
     }},
    {"77-business-analysis-names", shotBusinessAnalysisNames},
    // Last: the service is away for these, and the waiting bills stay.
    {"70-outbox-status-bar", shotOutboxStatus},
    {"71-outbox-page", shotOutboxPage},
};

/// The README's pictures that show the same window as a picture of the guide.
const struct
{
    const char *readme, *guide;
} kReadmeCopies[] = {
    {"login", "01-login"},
    {"server-setting", "02-server-setting"},
    {"product-list", "04-product-list"},
    {"product-dialog", "05-product-dialog"},
    {"picker", "06-picker"},
    {"bill-purchase", "07-purchase-bill"},
    {"bill-sale-stock-picker", "10-stock-picker"},
    {"finance-payment-dialog", "11-payment"},
    {"finance-supplier-statement", "12-supplier-statement"},
    {"finance-cash-flow", "14-cash-flow"},
    {"stock-page", "15-stock"},
    {"stock-warning", "16-stock-warning"},
    {"stock-movements", "17-movements-chart"},
    {"purchase-summary", "18-purchase-summary"},
    {"bill-view", "19-bill-view"},
    {"summary-chart", "20-psi-summary"},
    {"import-window", "22-import"},
    {"stocktaking", "25-stocktaking"},
    {"business-analysis", "60-business-analysis"},
    {"label-preview", "68-label-preview"},
    {"payment-bill-a4", "73-payment-a4"},
    {"business-analysis-names", "77-business-analysis-names"},
};

/// Copies a guide picture just made to the README's folder under the README's name.
void copyForReadme(const QString &guideFolder, const QString &readmeFolder, const char *guideName)
{
    for (const auto &copy : kReadmeCopies) {
        if (qstrcmp(copy.guide, guideName) != 0)
            continue;
        const QString to = QDir(readmeFolder).filePath(QString::fromLatin1(copy.readme) + QStringLiteral(".png"));
        QFile::remove(to);
        if (!QFile::copy(QDir(guideFolder).filePath(QString::fromLatin1(guideName) + QStringLiteral(".png")), to))
            fail(QStringLiteral("cannot write %1").arg(to));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.value(0) == QLatin1String("--list")) {
        for (const auto &shot : kShots)
            std::printf("%s\n", shot.name);
        return 0;
    }
    QStringList rest = args;
    QString readme;
    if (rest.value(0) == QLatin1String("--readme") && rest.size() > 1) {
        readme = rest[1];
        rest = rest.mid(2);
    }
    if (rest.isEmpty() || rest.value(0).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: zf_shots --list | zf_shots [--readme DOCS] FOLDER [NAME...]\n");
        return 2;
    }
    const QString folder = rest[0];
    const QStringList wanted = rest.mid(1);
    for (const QString &name : std::as_const(wanted)) {
        bool known = false;
        for (const auto &shot : kShots)
            known = known || name == QLatin1String(shot.name);
        if (!known) {
            std::fprintf(stderr, "zf_shots: no picture named %s (--list names them)\n", qPrintable(name));
            return 2;
        }
    }

    // Settings, the outbox and the print choices go to a folder of this run, not the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("砾桥账房"));
    applyAppStyle(app);
    loadQtTranslations(app);
    installSelectOnFocus(app);
    watchUnexpected();
    QDir().mkpath(folder);

    int failed = 0;
    try {
        Studio studio(folder);
        for (const auto &shot : kShots) {
            if (!wanted.isEmpty() && !wanted.contains(QLatin1String(shot.name)))
                continue;
            studio.reset();
            const qsizetype unexpected = g_unexpected.size();
            try {
                shot.make(studio);
                if (g_unexpected.size() > unexpected)
                    fail(QStringLiteral("unexpected window: %1").arg(g_unexpected.mid(unexpected).join(QLatin1Char(' '))));
                if (!readme.isEmpty())
                    copyForReadme(folder, readme, shot.name);
                std::printf("%s\n", shot.name);
            } catch (const std::exception &e) {
                ++failed;
                std::fprintf(stderr, "zf_shots: %s: %s\n", shot.name, e.what());
            }
            std::fflush(stdout);
        }
        studio.reset();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zf_shots: %s\n", e.what());
        return 1;
    }
    return failed ? 1 : 0;
}
