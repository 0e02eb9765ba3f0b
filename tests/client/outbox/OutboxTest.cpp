// The outbox: its file keeps every bill in entry order across restarts and kills, the gateway
// tells a lost network from an answer, and the sender goes through the bills as the service
// answers them.
#include "outbox/Outbox.h"
#include "service/u_Public.h"

#include "StubService.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The comment line holds an ampersand and blanks, which the stored lines must keep exactly. The
// other fields are checked after reopening.
OutboxEntry bill(const QString &number, const QString &endpoint = QStringLiteral("addSaleBill.do?"))
{
    OutboxEntry e;
    e.endpoint = endpoint;
    e.lines = {QStringLiteral("saleNum=") + number, QStringLiteral("comment=备注 & 说明"), QStringLiteral("saleDetails=[]")};
    e.number = number;
    e.kind = QStringLiteral("销售单");
    e.party = QStringLiteral("文三路便利店");
    e.payable = QStringLiteral("12.5");
    e.enteredAt = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    e.form = QJsonObject{{QStringLiteral("warehouseName"), QStringLiteral("主仓库")}};
    return e;
}

QStringList numbersOf(const QList<OutboxEntry> &entries)
{
    QStringList out;
    for (const OutboxEntry &e : entries)
        out << e.number;
    return out;
}

// A port nothing listens on.
int closedPort()
{
    // Listens only until return; the port is then free, so connections to it are refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The inner store closes at the end of its block. A new store on the same path must give back all
// three bills in order with every field.
TEST(OutboxStore, KeepsEntriesInOrderWithEverythingAcrossReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("outbox-3-7.sqlite"));
    {
        OutboxStore store(path);
        store.add(bill(QStringLiteral("XS1")));
        store.add(bill(QStringLiteral("XS2")));
        const qint64 third = store.add(bill(QStringLiteral("XS3")));
        // Only the third bill becomes Refused, with its message and time.
        store.markRefused(third, QStringLiteral("库存不足: P001 主仓库 现有 0"), QDateTime(QDate(2026, 3, 5), QTime(11, 0)));
        // A -wal file beside the database shows that SQLite write-ahead logging is on while the
        // store is open.
        EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal"))) << "written through the write-ahead log";
    }
    OutboxStore store(path);
    const QList<OutboxEntry> entries = store.entries();
    ASSERT_EQ(numbersOf(entries), (QStringList{"XS1", "XS2", "XS3"}));
    const OutboxEntry &first = entries[0];
    EXPECT_EQ(first.endpoint, QStringLiteral("addSaleBill.do?"));
    EXPECT_EQ(first.lines, bill(QStringLiteral("XS1")).lines);
    EXPECT_EQ(first.party, QStringLiteral("文三路便利店"));
    EXPECT_EQ(first.payable, QStringLiteral("12.5"));
    EXPECT_EQ(first.enteredAt, QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    EXPECT_EQ(first.form.value(QStringLiteral("warehouseName")).toString(), QStringLiteral("主仓库"));
    EXPECT_EQ(first.state, OutboxEntry::State::Waiting);
    EXPECT_EQ(entries[2].state, OutboxEntry::State::Refused);
    EXPECT_EQ(entries[2].message, QStringLiteral("库存不足: P001 主仓库 现有 0"));
    // XS1 and XS2 are waiting and XS3 is refused.
    EXPECT_EQ(store.waitingCount(), 2);
    EXPECT_EQ(store.refusedCount(), 1);
    EXPECT_EQ(store.nextWaiting()->number, QStringLiteral("XS1"));
    // Asked for the next waiting bill after XS2, the store finds none, because the only bill left
    // after it is the refused XS3.
    EXPECT_EQ(store.nextWaiting(entries[1].id), std::nullopt) << "a refused bill is not sent by itself";

    // Requeueing XS3 makes it waiting again, and removing XS1 keeps the rest in order, so two
    // bills still wait.
    store.requeue(entries[2].id);
    store.remove(entries[0].id);
    EXPECT_EQ(numbersOf(store.entries()), (QStringList{"XS2", "XS3"}));
    EXPECT_EQ(store.waitingCount(), 2);
}

TEST(OutboxStore, CopiesOfListsAreKeptPerKeyWithTheirTime)
{
    QTemporaryDir dir;
    OutboxStore store(dir.filePath(QStringLiteral("o.sqlite")));
    // A key never saved has no copy.
    EXPECT_EQ(store.copy(QStringLiteral("getAllProduct.do")), std::nullopt);
    const QDateTime at(QDate(2026, 3, 5), QTime(9, 30));
    store.saveCopy(QStringLiteral("getAllProduct.do"), QStringLiteral("[1]"), at);
    // A second save under the same key replaces both body and time, so the later pair reads back.
    store.saveCopy(QStringLiteral("getAllProduct.do"), QStringLiteral("[1,2]"), at.addSecs(60));
    const auto copy = store.copy(QStringLiteral("getAllProduct.do"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->body, QStringLiteral("[1,2]"));
    EXPECT_EQ(copy->savedAt, at.addSecs(60));
}

TEST(OutboxStore, AFileThatCannotBeOpenedIsSaidInChinese)
{
    QTemporaryDir dir;
    // A plain file named "file" makes any path below it impossible, so opening the store must
    // fail.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        OutboxStore store(dir.filePath(QStringLiteral("file/outbox.sqlite")));
        FAIL() << "opened below a file";
    } catch (const ServiceError &e) {
        // The failure comes as a ServiceError whose message starts with the store's open-failure
        // text.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法打开待发送单据文件"))) << e.message().toStdString();
    }
}

// ---- what counts as a lost network ----

// Reads a request, then closes without answering: the reply is cut off.
class SilentCloser : public QTcpServer
{
public:
    // Each accepted connection reads whatever arrives and then aborts, so the client sees the
    // connection drop with no HTTP reply.
    SilentCloser()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->abort();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }
};

// The first four cases must count as unreachable: connection refused, no answer in time, reply cut
// off and a 502. A 500, a failed TLS handshake and a reply that is no envelope throw a plain
// error. An envelope refusal returns normally for the caller to read.
TEST(TransportFailure, OnlyALostNetworkCountsAsUnreachable)
{
    StubService stub;
    stub.reply(QStringLiteral("slow.do"), StubReply{200, "{}", "application/json", {}, 2000});
    stub.reply(QStringLiteral("gateway.do"), StubReply::withStatus(502));
    stub.reply(QStringLiteral("broken.do"), StubReply::withStatus(500));
    stub.reply(QStringLiteral("refused.do"), StubReply::envelope(10005, QStringLiteral("库存不足")));
    stub.reply(QStringLiteral("garbled.do"), QByteArray("<html>"));
    SilentCloser closer;
    const QUrl stubUrl = stub.baseUrl();
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    // HTTPS to the stub's plain-HTTP port makes the TLS handshake fail.
    const QUrl tlsToPlain(QStringLiteral("https://127.0.0.1:%1/").arg(stub.port()));

    struct Case
    {
        const char *what;
        QUrl base;
        QString endpoint;
        bool thrown;
        bool unreachable;
    } cases[] = {
        {"connection refused", nowhere, QStringLiteral("a.do"), true, true},
        {"no answer in time", stubUrl, QStringLiteral("slow.do"), true, true},
        {"reply cut off", closer.url(), QStringLiteral("a.do"), true, true},
        {"a gateway without its service", stubUrl, QStringLiteral("gateway.do"), true, true},
        {"a server error page", stubUrl, QStringLiteral("broken.do"), true, false},
        {"TLS handshake that does not verify", tlsToPlain, QStringLiteral("a.do"), true, false},
        {"the service's refusal", stubUrl, QStringLiteral("refused.do"), false, false},
        {"a reply that is no envelope", stubUrl, QStringLiteral("garbled.do"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServiceClient client(c.base);
        // With a 300 ms timeout the timeout case stays short; slow.do is expected to answer later
        // than that.
        client.setTimeoutMs(300);
        try {
            // parse sits inside the try, so a reply that is no envelope throws as well.
            ServiceReply::parse(client.PostForm(c.endpoint, {QStringLiteral("a=1")}));
            EXPECT_FALSE(c.thrown);
        } catch (const ServiceError &e) {
            EXPECT_TRUE(c.thrown) << e.message().toStdString();
            EXPECT_EQ(e.unreachable(), c.unreachable) << e.message().toStdString();
        }
    }
}

// ---- the sender ----

class OutboxSending : public ::testing::Test
{
protected:
    // The client gets the stub's URL before the Outbox is built on it. The clock is fixed so
    // lastAttempt can be compared exactly.
    void SetUp() override
    {
        service.setBaseUrl(stub.baseUrl());
        outbox = std::make_unique<Outbox>(dir.filePath(QStringLiteral("outbox.sqlite")), service);
        outbox->setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(12, 0)); });
    }
    // Keeps the text after '=' in each request's first line, which for these bills is the sale
    // number.
    QStringList sentNumbers() const
    {
        QStringList out;
        for (const StubRequest &r : stub.requests())
            out << r.lines().value(0).section(u'=', 1);
        return out;
    }

    QTemporaryDir dir;
    StubService stub;
    ServiceClient service;
    // Declared last, so it is destroyed before the client and the directory holding its file.
    std::unique_ptr<Outbox> outbox;
};

// Each case queues XS1 then XS2, with two replies enqueued. The first reply decides XS1 and the
// second stores XS2. Stored answers remove XS1. Refusals keep it as Refused, with the service's
// message and the attempt time.
TEST_F(OutboxSending, EachAnswerDecidesWhatBecomesOfItsBill)
{
    struct Case
    {
        const char *what;
        StubReply reply;
        bool kept;
        OutboxEntry::State state;
        QString message;
    } cases[] = {
        {"stored", StubReply::envelope(10001, QStringLiteral("保存成功")), false, {}, {}},
        {"recognised as stored before", StubReply::envelope(10001, QStringLiteral("单据已保存")), false, {}, {}},
        {"refused by a rule", StubReply::envelope(10005, QStringLiteral("库存不足: P001 主仓库 现有 0")), true,
         OutboxEntry::State::Refused, QStringLiteral("库存不足: P001 主仓库 现有 0")},
        {"bad input", StubReply::envelope(10004, QStringLiteral("数量不是有效的数字: x")), true, OutboxEntry::State::Refused,
         QStringLiteral("数量不是有效的数字: x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        // Enqueued replies are used once each, in order, so XS1 gets the case's reply and XS2 the
        // success.
        stub.enqueue(QStringLiteral("addSaleBill.do"), c.reply);
        stub.enqueue(QStringLiteral("addSaleBill.do"), StubReply::envelope(10001, QStringLiteral("保存成功")));
        const OutboxEntry first = bill(QStringLiteral("XS1"));
        outbox->queue(first);
        outbox->queue(bill(QStringLiteral("XS2")));
        outbox->sendNow();
        ASSERT_EQ(stub.count(), 2) << "the next bill follows whatever became of the first";
        EXPECT_EQ(stub.requests()[0].body, ServiceClient::EncodeForm(first.lines)) << "the request exactly as stored";
        const QList<OutboxEntry> left = outbox->store().entries();
        ASSERT_EQ(left.size(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(left[0].number, QStringLiteral("XS1"));
            EXPECT_EQ(left[0].state, c.state);
            EXPECT_EQ(left[0].message, c.message);
            EXPECT_EQ(left[0].lastAttempt, QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
            outbox->sendNow();
            EXPECT_EQ(stub.count(), 2) << "a refused bill is never sent again by itself";
            // Removed so the next case starts with an empty store.
            outbox->remove(left[0].id);
        }
    }
}

TEST_F(OutboxSending, AnExpiredLoginStopsSendingUntilTheNextLogin)
{
    // This reply is used once; after it the standing reply stores every bill, which is why XS1 is
    // sent twice in total.
    stub.enqueue(QStringLiteral("addSaleBill.do"), StubReply::envelope(10006, QStringLiteral("登录已过期")));
    stub.reply(QStringLiteral("addSaleBill.do"), StubReply::envelope(10001, QStringLiteral("保存成功")));
    for (const char *n : {"XS1", "XS2"})
        outbox->queue(bill(QString::fromLatin1(n)));
    outbox->sendNow();
    // Only XS1 was tried before the login refusal. Both bills stay waiting, and the first carries
    // the refusal text.
    EXPECT_TRUE(outbox->waitingForLogin());
    EXPECT_EQ(sentNumbers(), QStringList{"XS1"});
    EXPECT_EQ(outbox->store().waitingCount(), 2);
    EXPECT_EQ(outbox->store().entries()[0].message, QStringLiteral("登录已过期"));
    outbox->queue(bill(QStringLiteral("XS3")));
    EXPECT_FALSE(outbox->scheduled()) << "nothing is tried with a login the service refuses";

    outbox->resumeAfterLogin();
    // QTRY_COMPARE processes events while it polls, for up to 5000 ms, so sending started by
    // resumeAfterLogin may finish asynchronously.
    QTRY_COMPARE_WITH_TIMEOUT(outbox->store().waitingCount(), 0, 5000);
    EXPECT_EQ(sentNumbers(), (QStringList{"XS1", "XS1", "XS2", "XS3"})) << "in the order they were entered";
}

TEST_F(OutboxSending, ALostNetworkKeepsTheBillFirstAndThePauseGrowsToAMinute)
{
    service.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    outbox->queue(bill(QStringLiteral("XS1")));
    outbox->queue(bill(QStringLiteral("XS2")));
    QList<int> pauses;
    for (int i = 0; i < 6; ++i) {
        // Each failed attempt doubles the pause from 5000 ms and caps it at 60000. After 5000,
        // 10000, 20000 and 40000, doubling would give 80000, so the pause stays at 60000.
        outbox->trySending();
        ASSERT_TRUE(outbox->scheduled());
        pauses << outbox->retryInMs();
    }
    EXPECT_EQ(pauses, (QList<int>{5000, 10000, 20000, 40000, 60000, 60000}));
    const QList<OutboxEntry> entries = outbox->store().entries();
    ASSERT_EQ(numbersOf(entries), (QStringList{"XS1", "XS2"}));
    EXPECT_EQ(entries[0].state, OutboxEntry::State::Waiting);
    EXPECT_FALSE(entries[0].message.isEmpty());
    // Only XS1 was attempted, and its last attempt is the fixed clock time.
    EXPECT_EQ(outbox->store().lastAttempt(), QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
    EXPECT_FALSE(entries[1].lastAttempt.isValid()) << "the second waits behind the first";

    // Back on the network, the operator's 立即发送 sends both in order and the pause starts over.
    service.setBaseUrl(stub.baseUrl());
    stub.reply(QStringLiteral("addSaleBill.do"), StubReply::envelope(10001, QStringLiteral("保存成功")));
    // sendNow sends at once despite the pending pause. Success resets the pause to kFirstPauseMs.
    outbox->sendNow();
    EXPECT_EQ(sentNumbers(), (QStringList{"XS1", "XS2"}));
    EXPECT_EQ(outbox->store().entries().size(), 0);
    EXPECT_EQ(outbox->pauseMs(), Outbox::kFirstPauseMs);
}

TEST_F(OutboxSending, AServiceFailureIsTriedAgainLater)
{
    // Envelope 10009 is treated as a passing failure: the bill stays Waiting and another try is
    // scheduled.
    stub.enqueue(QStringLiteral("addSaleBill.do"), StubReply::envelope(10009, QStringLiteral("服务器内部错误，请稍后再试")));
    outbox->queue(bill(QStringLiteral("XS1")));
    outbox->trySending();
    EXPECT_TRUE(outbox->scheduled());
    ASSERT_EQ(outbox->store().entries().size(), 1);
    EXPECT_EQ(outbox->store().entries()[0].state, OutboxEntry::State::Waiting);
}

// The writer of the crash test: queues 50 bills as fast as pages would and says each number
// once add() has returned (a page resets only then). Runs only when the parent asks for it.
TEST(OutboxCrash, Writer)
{
    // The child process gets the file path through the environment. Without it this test skips, so
    // a normal run does nothing here.
    const QString path = qEnvironmentVariable("ZF_OUTBOX_CRASH_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by KillDuringABurstLosesNoBillWhosePageReset";
    OutboxStore store(path);
    for (int i = 1; i <= 50; ++i) {
        OutboxEntry e = bill(QStringLiteral("XS%1").arg(i));
        // The 2000-character line makes each write larger.
        e.lines << QStringLiteral("saleDetails=") + QString(2000, u'x');
        store.add(e);
        // The number is printed and flushed only after add() returns, so every printed number must
        // already be in the file.
        printf("%s\n", qPrintable(e.number));
        fflush(stdout);
    }
}

TEST(OutboxCrash, KillDuringABurstLosesNoBillWhosePageReset)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("outbox.sqlite"));
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZF_OUTBOX_CRASH_FILE"), path);
    writer.setProcessEnvironment(env);
    // Runs this same test binary, filtered to OutboxCrash.Writer, as the child that writes the
    // bills.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=OutboxCrash.Writer")});
    ASSERT_TRUE(writer.waitForStarted());
    QStringList reset;
    // Stops reading once 20 numbers are in, or after 10 s pass with no output.
    while (reset.size() < 20 && writer.waitForReadyRead(10000))
        while (writer.canReadLine()) {
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("XS")))
                reset << line;
        }
    writer.kill(); // SIGKILL, mid-burst
    writer.waitForFinished();
    // Lines buffered before the kill are read too, since they were also printed only after add()
    // returned.
    while (writer.canReadLine()) {
        const QString line = QString::fromUtf8(writer.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("XS")))
            reset << line;
    }
    ASSERT_GE(reset.size(), 20);

    OutboxStore store(path);
    const QStringList kept = numbersOf(store.entries());
    // Every number the writer reported must be in the reopened store.
    for (const QString &number : reset)
        EXPECT_TRUE(kept.contains(number)) << number.toStdString();
    // The kept entries must run XS1, XS2 and onwards with no gap, so the kill left no later bill
    // without an earlier one and no partial entry.
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], QStringLiteral("XS%1").arg(i + 1)) << "in entry order, none half-written";
}

} // namespace
