// Bills kept in the outbox while the service cannot be reached, sent against the real service:
// a reply lost on the way is recognised as stored, and a sale that no longer fits the stock
// comes back for correcting and is stored once.
#include "LiveServer.h"

#include "UiHelpers.h"
#include "bills/BillCalls.h"
#include "bills/BillPage.h"
#include "bills/U_billSale.h"
#include "bills/U_outbox.h"
#include "outbox/Outbox.h"
#include "tables/RecordTable.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

using C = BillLines::Column;

// The live host with an outbox of its own.
class OutboxLiveHost : public LiveHost
{
public:
    explicit OutboxLiveHost(const QString &path) : m_outbox(path, service()) {}
    Outbox *outbox() override { return &m_outbox; }

private:
    Outbox m_outbox;
};

// Passes each request on to the service and lets the whole reply arrive, then drops the
// caller's connection without a byte of it: the bill is stored, the caller never hears so.
class ReplyLosingRelay : public QTcpServer
{
public:
    explicit ReplyLosingRelay(const QUrl &service) : m_service(service)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *caller = nextPendingConnection();
            auto *upstream = new QTcpSocket(caller);
            upstream->connectToHost(QHostAddress::LocalHost, quint16(m_service.port()));
            connect(caller, &QTcpSocket::readyRead, upstream, [caller, upstream] { upstream->write(caller->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, upstream, [upstream] { upstream->readAll(); });
            // The service closes after its reply (the client asks for that): only then is the caller dropped.
            connect(upstream, &QTcpSocket::disconnected, caller, [this, caller] {
                ++dropped;
                caller->abort();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }

    int dropped = 0;

private:
    QUrl m_service;
};

QUrl nowhere()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
}

class OutboxE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Five in stock to sell from.
        host.seedOneProduct(QStringLiteral("CG1"), QStringLiteral("5"));
    }

    QString shop() const { return QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId); }
    void add(const QString &endpoint, const QStringList &lines) { host.add(endpoint, lines); }
    int idOf(const char *endpoint, const char *key)
    {
        const QJsonArray rows = host.list(QString::fromLatin1(endpoint), {shop(), "data=", "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? 0 : rows[0].toObject()[QLatin1String(key)].toInt();
    }
    /// A bill of P001 posted by another client.
    void post(const BillSide &side, const QString &number, int party, const char *quantity)
    {
        BillHeader h;
        h.number = number;
        h.date = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
        h.partyId = party;
        h.type = QStringLiteral("1");
        h.warehouseId = idOf("getAllWarehouse.do", "warehouseId");
        h.userId = host.login().userId;
        h.payable = h.actual = h.balance = QStringLiteral("0");
        h.enterpriseId = host.login().enterpriseId;
        const QString lines = QStringLiteral("[{\"productId\":\"%1\",\"%2\":\"%3\",\"%4\":\"0\"}]")
                                  .arg(idOf("getAllProduct.do", "productId"))
                                  .arg(side.quantityKey, QString::fromLatin1(quantity), side.priceKey);
        add(side.addEndpoint.chopped(1), billRequestLines(side, h, lines));
    }
    QString stock()
    {
        const QJsonArray rows = host.list(QStringLiteral("getAllStock.do"),
                                          {QStringLiteral("warehouseId=%1").arg(idOf("getAllWarehouse.do", "warehouseId")),
                                           "data=", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()["stockQuantity"]);
    }
    int salesStored(const QString &number)
    {
        int n = 0;
        for (const QJsonValue &row :
             host.list(QStringLiteral("getAllSale.do"), {shop(), QStringLiteral("data=") + number, "saleType=0", "pageSize=0"}))
            n += row.toObject()["saleNum"].toString() == number;
        return n;
    }
    /// A sale of P001 entered on its page by scanning, party and warehouse chosen by name.
    TFbillSale *saleOf(const QString &quantity)
    {
        TFbillSale::bShowForm(host, QStringLiteral("1"));
        auto *page = qobject_cast<TFbillSale *>(host.lastPage());
        page->window()->show();
        for (auto [box, text] : {std::pair{page->SearchBox_Name, QStringLiteral("乙客户")},
                                 std::pair{page->SearchBox_Warehouse, QStringLiteral("一号仓")}}) {
            box->setText(text);
            QTest::keyClick(box->edit(), Qt::Key_Return);
        }
        const int last = page->lines().count() - 1;
        const int row = last >= 0 && page->lines().isBlank(last) ? last : page->lines().appendBlank();
        EXPECT_TRUE(page->enterCode(row, QStringLiteral("6901234567890")));
        page->lines().table().setText(0, page->lines().table().fieldIndex(BillLines::fieldName(C::Quantity)), quantity);
        page->lines().leaveColumn(0, C::Quantity);
        page->refreshPayable();
        return page;
    }

    QTemporaryDir dir;
    OutboxLiveHost host{dir.filePath(QStringLiteral("outbox.sqlite"))};
    Outbox &outbox = *host.outbox();
    MessageRecorder messages;
};

TEST_F(OutboxE2ETest, ALostReplyIsQueuedSentAgainAndStoredOnce)
{
    auto *page = saleOf(QStringLiteral("2"));
    const QString number = page->Edit_PurchaseNum->text();
    const QUrl service = host.service().baseUrl();
    ReplyLosingRelay relay(service);
    host.service().setBaseUrl(relay.url());
    page->BitBtn_ok->click();
    // Qt's network layer may send once more on a connection cut before any reply; the service
    // takes the repeat as the same bill, so either way it is stored once.
    EXPECT_GE(relay.dropped, 1);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("网络不通，单据已存入待发送（共 1 张），恢复连接后自动发送")});
    host.service().setBaseUrl(service);
    EXPECT_EQ(salesStored(number), 1) << "the service stored it before the reply was lost";

    const QStringList request = outbox.store().entries().value(0).lines;
    outbox.sendNow();
    EXPECT_EQ(outbox.store().entries().size(), 0);
    EXPECT_EQ(salesStored(number), 1);
    EXPECT_EQ(stock(), QStringLiteral("3"));
    // What the sender heard, asked once more by hand.
    const ServiceReply again = ServiceReply::parse(host.service().PostForm(QStringLiteral("addSaleBill.do?"), request));
    EXPECT_EQ(again.returnCode, 10001);
    EXPECT_EQ(again.dataText, QStringLiteral("单据已保存"));
    page->close();
}

TEST_F(OutboxE2ETest, ASaleOversoldWhenSentComesBackAndIsStoredOnceCorrected)
{
    auto *page = saleOf(QStringLiteral("3"));
    const QString number = page->Edit_PurchaseNum->text();
    const QUrl service = host.service().baseUrl();
    host.service().setBaseUrl(nowhere());
    page->BitBtn_ok->click();
    page->close();
    host.service().setBaseUrl(service);

    // Meanwhile another client sells four of the five.
    post(BillSide::sale(), QStringLiteral("XS-OTHER"), idOf("getAllCustomer.do", "customerId"), "4");
    outbox.sendNow();
    const QList<OutboxEntry> entries = outbox.store().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].state, OutboxEntry::State::Refused);
    EXPECT_EQ(entries[0].message, QStringLiteral("库存不足: P001 一号仓 现有 1"));
    EXPECT_EQ(salesStored(number), 0);

    TFoutbox::bShowForm(host);
    auto *list = qobject_cast<TFoutbox *>(host.lastPage());
    ASSERT_NE(list, nullptr);
    list->ds_DataSet->setCurrentRow(0);
    list->openCurrent();
    auto *reopened = qobject_cast<TFbillSale *>(host.lastPage());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->Edit_PurchaseNum->text(), number);
    reopened->lines().table().setText(0, reopened->lines().table().fieldIndex(BillLines::fieldName(C::Quantity)),
                                      QStringLiteral("1"));
    reopened->lines().leaveColumn(0, C::Quantity);
    reopened->refreshPayable();
    messages.clear();
    reopened->BitBtn_ok->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存成功")});
    EXPECT_EQ(salesStored(number), 1);
    EXPECT_EQ(stock(), QStringLiteral("0"));
    EXPECT_EQ(outbox.store().entries().size(), 0);
    reopened->close();
    list->close();
}

} // namespace
