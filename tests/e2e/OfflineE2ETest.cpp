// A counter working through a stopped service: the client logs in, the service stops, three
// bills are entered with the scanner and pickers answering from the kept lists, the client is
// killed; the service starts again, the client logs in anew and sends every bill exactly once.
// The client runs in a child process (this program, its OfflineClient test) so it can be
// killed for real.
#include "LiveServer.h"

#include "UiHelpers.h"
#include "bills/BillCalls.h"
#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "finance/U_addBill.h"
#include "masterdata/MasterCopies.h"
#include "outbox/ListCopies.h"
#include "outbox/Outbox.h"
#include "tables/RecordTable.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using C = BillLines::Column;

const char *kUrlVariable = "ZF_OFFLINE_URL";
const char *kShopVariable = "ZF_OFFLINE_SHOP";
const char *kOutboxVariable = "ZF_OFFLINE_OUTBOX";

/// The client as the main window sets it up at login: its outbox file, the lists copied into
/// it, and the gateway answering from them while the service is away.
class ClientHost : public PageHost
{
public:
    ClientHost(const QUrl &url, const QString &shop, const QString &outboxPath) : m_service(url)
    {
        const ServiceReply reply = ServiceReply::parse(
            m_service.PostForm(QStringLiteral("loginByUserNum.do?"),
                               {QStringLiteral("enterpriseName=") + shop, QStringLiteral("userNum=1"),
                                QStringLiteral("passWord=") + QString::fromUtf8(LiveServer::kPassword)}));
        if (!reply.ok())
            throw std::runtime_error("login failed: " + reply.dataText.toStdString());
        m_login = LoginContext::fromJson(reply.payload().toObject());
        m_service.setToken(m_login.token);
        m_outbox = std::make_unique<Outbox>(outboxPath, m_service);
        m_copies = std::make_unique<ListCopies>(m_outbox->store());
        m_service.setReplyCopies(m_copies.get());
        renewListCopies(m_service, m_login.enterpriseId);
        m_outbox->resumeAfterLogin();
        m_window.resize(1280, 720);
    }
    ~ClientHost() override
    {
        m_service.setReplyCopies(nullptr);
        for (const QPointer<QWidget> &page : std::as_const(m_pages))
            delete page.data();
    }

    ServiceClient &service() override { return m_service; }
    const LoginContext &login() const override { return m_login; }
    void dockPage(QWidget *page) override
    {
        page->setParent(&m_window);
        page->show();
        m_pages.append(page);
    }
    QWidget *dialogParent() override { return &m_window; }
    Outbox *outbox() override { return m_outbox.get(); }
    ListCopies &copies() { return *m_copies; }
    QWidget *lastPage() const { return m_pages.isEmpty() ? nullptr : m_pages.last().data(); }

private:
    ServiceClient m_service;
    LoginContext m_login;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<ListCopies> m_copies;
    QWidget m_window;
    QList<QPointer<QWidget>> m_pages;
};

/// Waits for the parent's word on standard input; false when the parent is gone.
bool parentSays(const char *word)
{
    std::string line;
    return std::getline(std::cin, line) && line == word;
}

// The client's words to the parent, told apart from the test framework's own output.
const QString kSaid = QStringLiteral("CLIENT ");

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(kSaid + line));
    std::fflush(stdout);
}

/// A goods bill entered on its page: party and warehouse by Enter on their names, P001
/// scanned, the quantity typed, "确定". Returns the page's message.
template <typename Page>
QString enterGoodsBill(ClientHost &host, MessageRecorder &messages, const QString &party, const QString &quantity)
{
    Page::bShowForm(host, QStringLiteral("1"));
    auto *page = qobject_cast<Page *>(host.lastPage());
    if (!page)
        return QStringLiteral("no page");
    page->window()->show();
    for (auto [box, text] : {std::pair{page->SearchBox_Name, party}, std::pair{page->SearchBox_Warehouse, QStringLiteral("一号仓")}}) {
        box->setText(text);
        QTest::keyClick(box->edit(), Qt::Key_Return);
    }
    const int last = page->lines().count() - 1;
    const int row = last >= 0 && page->lines().isBlank(last) ? last : page->lines().appendBlank();
    if (!page->enterCode(row, QStringLiteral("6901234567890")))
        return QStringLiteral("scan failed: ") + messages.texts().join(u'|');
    page->lines().table().setText(row, page->lines().table().fieldIndex(BillLines::fieldName(C::Quantity)), quantity);
    page->lines().leaveColumn(row, C::Quantity);
    page->refreshPayable();
    messages.clear();
    page->BitBtn_ok->click();
    const QString said = messages.texts().join(u'|');
    page->close();
    return said;
}

// The client's side, run by the parent with the service's address, the shop and the outbox
// file in its environment.
TEST(OfflineClient, EntersBillsWhileTheServiceIsStopped)
{
    if (qEnvironmentVariableIsEmpty(kUrlVariable))
        GTEST_SKIP() << "run by OfflineE2ETest";
    ClientHost host(QUrl(qEnvironmentVariable(kUrlVariable)), qEnvironmentVariable(kShopVariable),
                    qEnvironmentVariable(kOutboxVariable));
    MessageRecorder messages;
    say(QStringLiteral("READY"));
    ASSERT_TRUE(parentSays("OFFLINE"));

    const QString queued = QStringLiteral("网络不通，单据已存入待发送（共 %1 张），恢复连接后自动发送");
    EXPECT_EQ(enterGoodsBill<TFbillPurchase>(host, messages, QStringLiteral("甲供应商"), QStringLiteral("10")),
              queued.arg(1));
    // The pickers answered from the copy, and say so.
    EXPECT_TRUE(ListCopies::notice(host.copies().offlineSince()).startsWith(QStringLiteral("离线：资料为 ")));
    EXPECT_EQ(enterGoodsBill<TFbillSale>(host, messages, QStringLiteral("乙客户"), QStringLiteral("4")), queued.arg(2));

    TFaddBill receipt(host, 7); // 客户-收款单
    receipt.show();
    receipt.SearchBox_Name->setText(QStringLiteral("乙客户"));
    QTest::keyClick(receipt.SearchBox_Name->edit(), Qt::Key_Return);
    receipt.SearchBox_Paytype->setText(QStringLiteral("现金"));
    QTest::keyClick(receipt.SearchBox_Paytype->edit(), Qt::Key_Return);
    receipt.Edit_ActualSum->setText(QStringLiteral("10"));
    messages.clear();
    receipt.BitBtn1->click();
    EXPECT_EQ(messages.texts(), QStringList{queued.arg(3)});

    // The parent reads only this line: a failure above shows in it.
    say(QStringLiteral("QUEUED %1%2")
            .arg(host.outbox()->store().waitingCount())
            .arg(::testing::Test::HasFailure() ? QStringLiteral(" with failures") : QString()));
    parentSays("END"); // killed before any answer
}

class OfflineE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Five in stock before the service stops, paid for with nothing.
        host.seedOneProduct(QStringLiteral("CG-START"), QStringLiteral("5"));
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(10000);
        }
        LiveServer::get().stopHttp();
    }

    QString shop() const { return host.shopLine(); }
    void add(const QString &endpoint, const QStringList &lines) { host.add(endpoint, lines); }
    int idOf(const char *endpoint, const char *key) { return host.firstId(endpoint, key).toInt(); }
    /// The next thing the client says, waiting a bounded time; empty when it says nothing.
    QString clientSays()
    {
        for (int waited = 0; waited < 24;) {
            while (client.canReadLine()) {
                const QString line = QString::fromUtf8(client.readLine()).trimmed();
                if (line.startsWith(kSaid))
                    return line.mid(kSaid.size());
                clientOutput << line;
            }
            if (!client.waitForReadyRead(5000)) {
                if (client.state() == QProcess::NotRunning)
                    break;
                ++waited;
            }
        }
        return QString();
    }
    /// How many bills of a family the service holds under the number.
    int stored(const char *endpoint, const char *typeLine, const char *numberKey, const QString &number)
    {
        int n = 0;
        for (const QJsonValue &row :
             host.list(QString::fromLatin1(endpoint), {shop(), QStringLiteral("data=") + number, typeLine, "pageSize=0"}))
            n += row.toObject()[QLatin1String(numberKey)].toString() == number;
        return n;
    }
    QJsonObject firstRow(const QString &endpoint, const QStringList &lines)
    {
        const QJsonArray rows = host.list(endpoint, lines);
        return rows.isEmpty() ? QJsonObject() : rows[0].toObject();
    }

    LiveHost host;
    QTemporaryDir dir;
    QProcess client;
    QStringList clientOutput; ///< the rest of what the client printed, for a failure's message
};

TEST_F(OfflineE2ETest, BillsEnteredWhileTheServiceWasStoppedAreStoredOnceAfterAKill)
{
    const QUrl url = LiveServer::get().startHttp();
    const QString outboxPath = dir.filePath(QStringLiteral("outbox.sqlite"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kUrlVariable), url.toString());
    env.insert(QString::fromLatin1(kShopVariable), host.login().enterpriseName);
    env.insert(QString::fromLatin1(kOutboxVariable), outboxPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=OfflineClient.EntersBillsWhileTheServiceIsStopped")});
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_EQ(clientSays(), QStringLiteral("READY")) << clientOutput.join(u'\n').toStdString();

    // The service stops; the client works on.
    LiveServer::get().stopHttp();
    client.write("OFFLINE\n");
    ASSERT_EQ(clientSays(), QStringLiteral("QUEUED 3")) << clientOutput.join(u'\n').toStdString();
    client.kill(); // SIGKILL
    ASSERT_TRUE(client.waitForFinished(10000));

    QList<OutboxEntry> kept;
    {
        OutboxStore store(outboxPath);
        kept = store.entries();
    }
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].endpoint, QStringLiteral("addPurchaseBill.do?"));
    EXPECT_EQ(kept[1].endpoint, QStringLiteral("addSaleBill.do?"));
    EXPECT_EQ(kept[2].endpoint, QStringLiteral("addBill.do?"));

    // The service starts again where it was; the client starts, logs in and sends.
    ASSERT_EQ(LiveServer::get().startHttp(url.port()), url);
    {
        ClientHost again(url, host.login().enterpriseName, outboxPath);
        again.outbox()->sendNow();
        EXPECT_EQ(again.outbox()->store().entries().size(), 0)
            << again.outbox()->store().entries().value(0).message.toStdString();
    }

    EXPECT_EQ(stored("getAllPurchase.do", "purchaseType=0", "purchaseNum", kept[0].number), 1);
    EXPECT_EQ(stored("getAllSale.do", "saleType=0", "saleNum", kept[1].number), 1);
    // 5 before, 10 bought, 4 sold.
    const QJsonObject stock = firstRow(QStringLiteral("getAllStock.do"),
                                       {QStringLiteral("warehouseId=%1").arg(idOf("getAllWarehouse.do", "warehouseId")),
                                        "data=", "pageSize=0"});
    EXPECT_EQ(jsonValueText(stock["stockQuantity"]), QStringLiteral("11"));
    // The receipt reached the account once; the goods bills paid nothing.
    const QJsonObject cash = firstRow(QStringLiteral("getAllPayType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
    EXPECT_EQ(jsonValueText(cash["money"]), QStringLiteral("10"));
    EXPECT_EQ(kept[0].payable, QStringLiteral("25"));
    EXPECT_EQ(kept[1].payable, QStringLiteral("16"));
}

} // namespace
