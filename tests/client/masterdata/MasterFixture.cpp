/*
 * Test helpers for the master-data pages. TestHost gives each page a shown window, a client for
 * the stub service and a login whose super-user and authority flags are all set to 1. MasterTest
 * builds one stub, one host and one message recorder for each test. The free functions drive
 * dialogs by object name, build stub replies and images, and steer modal windows from inside the
 * modal loops that dialogs open. onModalSequence must be called before the call that shows the
 * first dialog, and a ModalGuard must exist before a window could appear.
 */
#include "MasterFixture.h"

#include "widgets/SearchBox.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TestHost::TestHost(const QUrl &url) : m_service(url)
{
    // Shop 7 and user 3. Tests expect enterpriseId=7 in request lines, so changing this value
    // breaks those checks.
    m_login.enterpriseId = 7;
    m_login.userId = 3;
    m_login.superUser = 1;
    m_login.productAuthority = 1;
    m_login.supplierAuthority = 1;
    m_login.customerAuthority = 1;
    m_login.enterpriseAuthority = 1;
    m_login.stockAuthority = 1;
    m_window.resize(1280, 720);
}

TestHost::~TestHost()
{
    // Docked pages are deleted here, before m_window is destroyed. A page already deleted leaves
    // its QPointer null, and deleting null does nothing.
    for (const QPointer<QWidget> &page : std::as_const(m_pages))
        delete page.data();
}

void TestHost::dockPage(QWidget *page)
{
    // A docked page becomes a child of the shown window and is kept for lastPage() and for
    // deletion in the destructor.
    m_window.show();
    page->setParent(&m_window);
    page->resize(1276, 598);
    page->show();
    m_pages.append(page);
}

MasterTest::MasterTest()
{
    // This reply is registered for every test. Tests that need products register their own reply
    // for the same path afterwards.
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({}));
}

QList<QStringList> MasterTest::linesOf(const QString &path) const
{
    QList<QStringList> out;
    for (const StubRequest &request : stub.requests(path))
        out.append(request.lines());
    return out;
}

void typeInto(QWidget *dialog, const QString &objectName, const QString &text)
{
    // The three box kinds are tried in this order, and the first child with the name is used. A
    // missing box records a non-fatal failure, so the rest of the dialog script still runs.
    if (auto *edit = dialog->findChild<QLineEdit *>(objectName))
        edit->setText(text);
    else if (auto *memo = dialog->findChild<QPlainTextEdit *>(objectName))
        memo->setPlainText(text);
    else if (auto *search = dialog->findChild<SearchBox *>(objectName))
        search->setText(text);
    else
        ADD_FAILURE() << "no box " << objectName.toStdString();
}

void clickButton(QWidget *dialog, const QString &objectName)
{
    // ASSERT_NE returns only from this void helper, so the caller goes on after a missing button.
    auto *button = dialog->findChild<QPushButton *>(objectName);
    ASSERT_NE(button, nullptr) << objectName.toStdString();
    button->click();
}

StubReply rowsReply(const QJsonArray &rows)
{
    return StubReply::ok(rows);
}

QByteArray pngBytes(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

// Each step arms the next one before it acts. For actions A, B, C, A runs on the first modal
// window only after onModalSequence([B, C]) is registered, so a dialog that A reopens is caught by
// B.
void onModalSequence(QList<std::function<void(QWidget *modal)>> actions)
{
    if (actions.isEmpty())
        return;
    auto first = actions.takeFirst();
    onNextModal([first, rest = std::move(actions)](QWidget *modal) {
        // Registered before acting, while this window is still the active modal one.
        onModalSequence(rest);
        first(modal);
    });
}

// Polls every 10 ms. Any QDialog that is the active modal widget is rejected and counted. The
// shared counter outlives the guard because the lambda holds it. Polling stops once ms have
// passed, for example after 1500 ms by default.
ModalGuard::ModalGuard(int ms) : m_seen(std::make_shared<int>(0))
{
    auto *timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [seen = m_seen, clock, timer, ms] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++*seen;
            dialog->reject();
        }
        if (clock->elapsed() > ms)
            timer->stop();
    });
    timer->start();
    m_timer = timer;
}

ModalGuard::~ModalGuard()
{
    // Deleting the timer ends polling early when the guard leaves scope before ms have passed.
    delete m_timer;
}

#include "widgets/RecordGrid.h"

#include <QTableView>
#include <QTest>

void setMasterCurrentRow(RecordGrid *grid, int row)
{
    // Column 1 is used here and in activateMasterRow.
    grid->view()->setCurrentIndex(grid->view()->model()->index(row, 1));
}

void activateMasterRow(RecordGrid *grid, int row)
{
    QTableView *view = grid->view();
    const QModelIndex index = view->model()->index(row, 1);
    view->setCurrentIndex(index);
    const QPoint at = view->visualRect(index).center();
    // A double click is a press on the row followed by the double-click event.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

bool masterRowIsRed(RecordGrid *grid, int row)
{
    // Compares against the palette's Text colour, so any row colour other than the default reads
    // as true.
    return grid->textColor(row) != grid->palette().color(QPalette::Text);
}
