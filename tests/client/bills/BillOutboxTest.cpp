// Bill pages with an outbox behind them: a network failure keeps the whole bill and frees the
// page for the next one; a refused bill comes back into its page for correcting.
#include "BillFixture.h"

#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "bills/U_outbox.h"
#include "finance/U_addBill.h"
#include "outbox/Outbox.h"
#include "tables/RecordTable.h"
#include "widgets/SearchBox.h"

#include "UiHelpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

// The stub host with an outbox in a temporary folder.
class OutboxHost : public TestHost
{
public:
    // The outbox is built on this host's own service, so a base URL set on `service()` moves the
    // pages' sends and the outbox's later sends together. The base `TestHost` is constructed
    // first, so `service()` already exists here.
    OutboxHost(const QUrl &url, const QString &path) : TestHost(url), m_outbox(path, service()) {}
    // Returns the member, so every page and dialog opened through this host queues into the same
    // store the tests inspect.
    Outbox *outbox() override { return &m_outbox; }

private:
    Outbox m_outbox;
};

// Finds a local port that is free and drops it again: the server closes when it goes out of scope
// on return, so the URL names a port with no listener and any request to it fails at the network
// level.
QUrl nowhere()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
}

class BillOutboxTest : public BillTest
{
protected:
    // Opens a sale page ready to save. The arguments to `choose` are party 5, warehouse 2 and pay
    // type 3, which the refused-bill test reads back. There is one line with a payable of 2.5, an
    // actual sum of 1 and a comment, so every field has something to restore.
    TFbillSale *saleWithOneLine()
    {
        TFbillSale::bShowForm(outboxHost, QStringLiteral("1"));
        auto *page = qobject_cast<TFbillSale *>(outboxHost.lastPage());
        activate(page);
        choose(page, 5, 2, 3);
        const int row = page->lines().appendBlank();
        page->lines().fill(row, {QStringLiteral("12"), QStringLiteral("P1"), QStringLiteral("螺丝"), QStringLiteral("2.5"),
                                 {}, {}, true});
        page->refreshPayable();
        page->Edit_ActualSum->setText(QStringLiteral("1"));
        page->Edit_Comment->setText(QStringLiteral("门店自提"));
        return page;
    }

    // Declaration order matters: `dir` must exist before `outboxHost` takes a path inside it, and
    // `outbox` must come after `outboxHost`, which it refers to.
    QTemporaryDir dir;
    OutboxHost outboxHost{stub.baseUrl(), dir.filePath(QStringLiteral("outbox.sqlite"))};
    Outbox &outbox = *outboxHost.outbox();
};

TEST_F(BillOutboxTest, ANetworkFailureKeepsTheBillAndTheSameRequestGoesOutLater)
{
    auto *page = saleWithOneLine();
    // The address is switched only after the page is filled, so it is the save that meets the dead
    // port.
    outboxHost.service().setBaseUrl(nowhere());
    page->BitBtn_ok->click();
    // The message counts the waiting bills, 1 here, and the page is cleared even though nothing
    // reached the service.
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("网络不通，单据已存入待发送（共 1 张），恢复连接后自动发送")});
    EXPECT_EQ(page->lines().count(), 0) << "reset for the next bill";
    EXPECT_EQ(page->iPartyId, 0);

    // The entry keeps what the list shows (kind, party, payable) beside the encoded form lines
    // that will be sent.
    const QList<OutboxEntry> entries = outbox.store().entries();
    ASSERT_EQ(entries.size(), 1);
    const OutboxEntry &e = entries[0];
    EXPECT_EQ(e.endpoint, QStringLiteral("addSaleBill.do?"));
    EXPECT_EQ(e.number, QStringLiteral("XSRK2019060309050745"));
    EXPECT_EQ(e.kind, QStringLiteral("销售单"));
    EXPECT_EQ(e.party, QStringLiteral("甲 供应商"));
    EXPECT_EQ(e.payable, QStringLiteral("2.5"));
    EXPECT_TRUE(e.lines.contains(QStringLiteral("saleNum=XSRK2019060309050745")));
    EXPECT_TRUE(e.lines.contains(QStringLiteral("comment=门店自提")));

    // The service is back: the request goes out byte for byte as the page built it.
    messages.clear();
    outboxHost.service().setBaseUrl(stub.baseUrl());
    stub.enqueue(QStringLiteral("addSaleBill.do"), StubReply::ok(QStringLiteral("保存成功")));
    outbox.sendNow();
    EXPECT_EQ(stub.requests(QStringLiteral("addSaleBill.do")).size(), 1);
    // The body sent later must equal the stored lines encoded again, so nothing is rebuilt from
    // the page at send time.
    EXPECT_EQ(stub.last().body, ServiceClient::EncodeForm(e.lines));
    EXPECT_EQ(outbox.store().entries().size(), 0);
    EXPECT_TRUE(messages.isEmpty()) << "the sender says nothing in boxes";
    page->close();
}

TEST_F(BillOutboxTest, ARefusedBillOpensInItsPageAndIsSentOnceCorrected)
{
    auto *page = saleWithOneLine();
    outboxHost.service().setBaseUrl(nowhere());
    page->BitBtn_ok->click();
    page->close();
    outboxHost.service().setBaseUrl(stub.baseUrl());
    // Error 10005 is a refusal, not a network failure: the entry stays and is counted as refused,
    // carrying the service's message.
    stub.enqueue(QStringLiteral("addSaleBill.do"), StubReply::envelope(10005, QStringLiteral("库存不足: P1 一号仓 现有 1")));
    outbox.sendNow();
    ASSERT_EQ(outbox.store().refusedCount(), 1);

    // The list shows the refusal's state and the service's text, one row per stored entry.
    auto *list = new TFoutbox(outboxHost);
    list->show();
    ASSERT_EQ(list->ds_DataSet->count(), 1);
    EXPECT_EQ(list->ds_DataSet->text(0, list->ds_DataSet->fieldIndex(u"state")), QStringLiteral("退回"));
    EXPECT_EQ(list->ds_DataSet->text(0, list->ds_DataSet->fieldIndex(u"message")), QStringLiteral("库存不足: P1 一号仓 现有 1"));
    list->ds_DataSet->setCurrentRow(0);

    messages.clear();
    // Opening a refused entry rebuilds a sale page with the same number, party, warehouse, pay
    // type, comment and lines.
    list->openCurrent();
    auto *reopened = qobject_cast<TFbillSale *>(outboxHost.lastPage());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->Edit_PurchaseNum->text(), QStringLiteral("XSRK2019060309050745")) << "the same number";
    EXPECT_EQ(reopened->iPartyId, 5);
    EXPECT_EQ(reopened->iWarehouseId, 2);
    EXPECT_EQ(reopened->iPayTypeId, 3);
    EXPECT_EQ(reopened->Edit_Comment->text(), QStringLiteral("门店自提"));
    EXPECT_EQ(line(reopened, 0).mid(0, 5), (QStringList{"12", "P1", "螺丝", "1", "2.5"}));

    // The quantity is edited in the data set and then the column is left, as an operator's edit
    // would be, before the payable is refreshed.
    reopened->ds_DataSet->setText(0, reopened->ds_DataSet->fieldIndex(BillLines::fieldName(BillLines::Quantity)),
                                  QStringLiteral("1"));
    reopened->lines().leaveColumn(0, BillLines::Quantity);
    reopened->refreshPayable();
    stub.enqueue(QStringLiteral("addSaleBill.do"), StubReply::ok(QStringLiteral("保存成功")));
    reopened->BitBtn_ok->click();
    EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("saleNum=XSRK2019060309050745")));
    // Saved online, the refused entry is removed, and the list that is still open drops its row as
    // well.
    EXPECT_EQ(outbox.store().entries().size(), 0) << "stored: the entry is gone";
    EXPECT_EQ(list->ds_DataSet->count(), 0);
    reopened->close();
    list->close();
}

// A receipt queued while the service was away and refused when sent comes back in its dialog,
// filled as entered and under its number; stored once corrected, the entry goes.
TEST_F(BillOutboxTest, ARefusedReceiptOpensInItsDialogAndIsSentOnceCorrected)
{
    outboxHost.service().setBaseUrl(nowhere());
    // The handler must be registered before `bShowFind`, which opens the modal dialog and returns
    // only after it closes.
    onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFaddBill *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->iPartyId = 7;
        dialog->sPartyName = QStringLiteral("文三路便利店");
        dialog->SearchBox_Name->setText(dialog->sPartyName);
        dialog->iPayTypeId = 3;
        dialog->sPayTypeName = QStringLiteral("现金");
        dialog->SearchBox_Paytype->setText(dialog->sPayTypeName);
        dialog->Edit_ActualSum->setText(QStringLiteral("120.5"));
        dialog->Edit_comment->setText(QStringLiteral("月结"));
        dialog->BitBtn1->click();
    });
    // `bShowFind` reports success even though the receipt only went into the outbox.
    ASSERT_TRUE(TFaddBill::bShowFind(outboxHost, 7));
    ASSERT_EQ(outbox.store().entries().size(), 1);
    const QString number = outbox.store().entries()[0].number;

    outboxHost.service().setBaseUrl(stub.baseUrl());
    stub.enqueue(QStringLiteral("addBill.do"), StubReply::envelope(10005, QStringLiteral("客户已停用")));
    outbox.sendNow();
    ASSERT_EQ(outbox.store().refusedCount(), 1);

    auto *list = new TFoutbox(outboxHost);
    list->show();
    list->ds_DataSet->setCurrentRow(0);
    QString shownNumber, shownParty, shownAmount, shownComment;
    // The reply is queued inside the handler, before the click, because the dialog sends as soon
    // as OK is pressed. The fields are captured into locals and checked after `openCurrent`
    // returns.
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFaddBill *>(modal);
        ASSERT_NE(dialog, nullptr);
        shownNumber = dialog->Edit_Num->text();
        shownParty = dialog->SearchBox_Name->text();
        shownAmount = dialog->Edit_ActualSum->text();
        shownComment = dialog->Edit_comment->text();
        dialog->Edit_ActualSum->setText(QStringLiteral("100"));
        stub.enqueue(QStringLiteral("addBill.do"), StubReply::ok(QStringLiteral("保存成功")));
        dialog->BitBtn1->click();
    });
    list->openCurrent();
    EXPECT_EQ(shownNumber, number) << "the same number";
    EXPECT_EQ(shownParty, QStringLiteral("文三路便利店"));
    EXPECT_EQ(shownAmount, QStringLiteral("120.5"));
    EXPECT_EQ(shownComment, QStringLiteral("月结"));
    const QStringList sent = stub.last().lines();
    EXPECT_TRUE(sent.contains(QStringLiteral("billNum=") + number));
    EXPECT_TRUE(sent.contains(QStringLiteral("partyId=7")));
    EXPECT_EQ(outbox.store().entries().size(), 0) << "stored: the entry is gone";
    list->close();
}

// A bill still waiting, not refused, cannot be opened: one message names its number instead.
// Deleting asks a question naming the number; answering No keeps the entry and Yes removes it and
// its row.
TEST_F(BillOutboxTest, DeletingAsksNamingTheBillAndAWaitingBillDoesNotOpen)
{
    auto *page = saleWithOneLine();
    outboxHost.service().setBaseUrl(nowhere());
    page->BitBtn_ok->click();
    page->close();

    auto *list = new TFoutbox(outboxHost);
    list->ds_DataSet->setCurrentRow(0);
    messages.clear();
    list->openCurrent();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("XSRK2019060309050745")));

    messages.clear();
    messages.answerNext(false);
    list->deleteCurrent();
    ASSERT_EQ(messages.texts(Messages::Kind::Question).size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("XSRK2019060309050745")));
    EXPECT_EQ(outbox.store().entries().size(), 1) << "kept on No";
    messages.answerNext(true);
    list->deleteCurrent();
    EXPECT_EQ(outbox.store().entries().size(), 0);
    EXPECT_EQ(list->ds_DataSet->count(), 0);
    list->close();
}

} // namespace
