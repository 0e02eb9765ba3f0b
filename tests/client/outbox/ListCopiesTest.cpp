// The copies of the pickers' lists: kept from the service's whole-list replies, and answering
// list calls, searched as the service would, while the service cannot be reached.
#include "outbox/ListCopies.h"
#include "outbox/OutboxStore.h"
#include "service/u_Public.h"

#include "StubService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The server closes when this returns, so nothing listens on the port and requests to the URL fail
// to connect.
QUrl nowhere()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
}

QJsonObject product(const char *id, const char *num, const char *name, const char *barcode)
{
    return {{QStringLiteral("productId"), QString::fromLatin1(id)},
            {QStringLiteral("productNum"), QString::fromLatin1(num)},
            {QStringLiteral("productName"), QString::fromUtf8(name)},
            {QStringLiteral("barcode"), QString::fromLatin1(barcode)}};
}

// The lines a picker sends for the whole product list. data= holds the search text, which is empty
// for everything.
const QStringList kPicker = {"enterpriseId=7", "supplierId=0", "data=", "isValid=0", "pageSize=0"};

// Replaces only the data= line and keeps the other lines in order, so the request differs from the
// picker's only in the search.
QStringList searching(QStringList lines, const QString &text)
{
    for (QString &line : lines)
        if (line.startsWith(QStringLiteral("data=")))
            line = QStringLiteral("data=") + text;
    return lines;
}

class ListCopiesTest : public ::testing::Test
{
protected:
    // The clock is fixed so offlineSince and the notice time are predictable. The callback counts
    // each switch into or out of offline answering.
    void SetUp() override
    {
        service.setReplyCopies(&copies);
        copies.setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(9, 30)); });
        copies.setOnOfflineChanged([this] { ++noticeChanges; });
        // Two products that differ in barcode, number case and name, so each search case matches a
        // known subset.
        stub.reply(QStringLiteral("getAllProduct.do"),
                   StubReply::ok(QJsonArray{product("1", "P001", "螺丝", "6901234567890"),
                                            product("2", "p002", "螺母", "6909999999999")}));
        stub.reply(QStringLiteral("getAllStock.do"),
                   StubReply::ok(QJsonArray{QJsonObject{{QStringLiteral("productId"), QStringLiteral("1")},
                                                        {QStringLiteral("productNum"), QStringLiteral("P001")},
                                                        {QStringLiteral("stockQuantity"), QStringLiteral("5")}}}));
        stub.reply(QStringLiteral("addSaleBill.do"), StubReply::ok(QStringLiteral("保存成功")));
    }

    /// The product numbers a reply lists.
    static QStringList numbers(const QString &replyText)
    {
        QStringList out;
        for (const QJsonValue &row : ServiceReply::parse(replyText).payload().toArray())
            out << row.toObject().value(QStringLiteral("productNum")).toString();
        return out;
    }

    StubService stub;
    QTemporaryDir dir;
    // Members are destroyed in reverse order, so the temporary directory outlives the store, the
    // copies and the client using its file.
    OutboxStore store{dir.filePath(QStringLiteral("outbox-7-3.sqlite"))};
    ListCopies copies{store};
    ServiceClient service{stub.baseUrl()};
    int noticeChanges = 0;
};

TEST_F(ListCopiesTest, OfflineListCallsAreAnsweredFromTheWholeListSearchedAsTheServiceWould)
{
    // Two whole-list calls made while online fill the copies: all products, and the stock of
    // warehouse 1.
    service.PostForm(QStringLiteral("getAllProduct.do?"), kPicker);
    service.PostForm(QStringLiteral("getAllStock.do?"), {"warehouseId=1", "data=", "pageSize=0"});
    EXPECT_FALSE(copies.offlineSince().isValid());
    // From here on every request fails to connect, so answers can come only from the copies.
    service.setBaseUrl(nowhere());

    const struct
    {
        const char *name;
        QString search;
        QStringList expected;
    } cases[] = {
        {"no search text: the whole list", QString(), {"P001", "p002"}},
        {"the scanner's barcode", QStringLiteral("6901234567890"), {"P001"}},
        {"a number in another case", QStringLiteral("P002"), {"p002"}},
        {"part of a name", QStringLiteral("螺"), {"P001", "p002"}},
        {"blanks around the text", QStringLiteral(" 螺母 "), {"p002"}},
        {"nothing matches: an empty list, not an error", QStringLiteral("扳手"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every offline search is answered with return code 10001, like an online list, even when
        // nothing matches.
        const QString reply = service.PostForm(QStringLiteral("getAllProduct.do?"), searching(kPicker, c.search));
        EXPECT_EQ(ServiceReply::parse(reply).returnCode, 10001);
        EXPECT_EQ(numbers(reply), c.expected);
    }
    // The stock copy is searched too, here by product number.
    EXPECT_EQ(numbers(service.PostForm(QStringLiteral("getAllStock.do?"), {"warehouseId=1", "data=P001", "pageSize=0"})),
              QStringList{"P001"});
    EXPECT_EQ(copies.offlineSince(), QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    EXPECT_EQ(ListCopies::notice(copies.offlineSince()), QStringLiteral("离线：资料为 09:30 的副本"));
    // Several offline answers raise the callback only once, not once per call.
    EXPECT_EQ(noticeChanges, 1);

    // Back online, the first list call ends the notice.
    service.setBaseUrl(stub.baseUrl());
    // A successful online call clears offlineSince even though it is a search.
    service.PostForm(QStringLiteral("getAllProduct.do?"), searching(kPicker, QStringLiteral("螺丝")));
    EXPECT_FALSE(copies.offlineSince().isValid());
    EXPECT_EQ(noticeChanges, 2);
}

TEST_F(ListCopiesTest, WhatHasNoCopyStillFailsAsUnreachable)
{
    service.PostForm(QStringLiteral("getAllProduct.do?"), kPicker);
    service.PostForm(QStringLiteral("getAllStock.do?"), {"warehouseId=1", "data=", "pageSize=0"});
    service.setBaseUrl(nowhere());
    // Only an endpoint and lines matching a kept whole-list request, apart from data=, are
    // answered. A different isValid, warehouse, endpoint or a bill throws an unreachable error
    // instead.
    const struct
    {
        const char *name;
        QString endpoint;
        QStringList lines;
    } cases[] = {
        {"a bill is never answered from a copy", QStringLiteral("addSaleBill.do?"), {"saleNum=XS1"}},
        {"the same list asked another way", QStringLiteral("getAllProduct.do?"), {"enterpriseId=7", "data=", "isValid=1"}},
        {"another warehouse's stock", QStringLiteral("getAllStock.do?"), {"warehouseId=2", "data=", "pageSize=0"}},
        {"a list never fetched", QStringLiteral("getAllCustomer.do?"), {"enterpriseId=7", "data=", "isValid=0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            service.PostForm(c.endpoint, c.lines);
            ADD_FAILURE() << "answered without the service";
        } catch (const ServiceError &e) {
            EXPECT_TRUE(e.unreachable());
        }
    }
    // Calls that fail with no copy do not switch into offline answering.
    EXPECT_FALSE(copies.offlineSince().isValid());
}

TEST_F(ListCopiesTest, OnlyASuccessfulWholeListRenewsTheCopy)
{
    // This first whole-list reply, with P001 and p002, becomes the copy.
    service.PostForm(QStringLiteral("getAllProduct.do?"), kPicker);
    // A search's reply is part of the list; a refusal is no list at all.
    stub.enqueue(QStringLiteral("getAllProduct.do"), StubReply::ok(QJsonArray{product("2", "p002", "螺母", "")}));
    service.PostForm(QStringLiteral("getAllProduct.do?"), searching(kPicker, QStringLiteral("螺母")));
    // A refusal envelope on a whole-list call leaves the copy as it was.
    stub.enqueue(QStringLiteral("getAllProduct.do"), StubReply::envelope(10006, QStringLiteral("登录已过期")));
    service.PostForm(QStringLiteral("getAllProduct.do?"), kPicker);

    service.setBaseUrl(nowhere());
    // Both products are still there: neither the one-row search reply nor the refusal replaced the
    // copy.
    EXPECT_EQ(numbers(service.PostForm(QStringLiteral("getAllProduct.do?"), kPicker)), (QStringList{"P001", "p002"}));

    // The copy is the file's: another session of the same shop and user finds it.
    OutboxStore reopened(store.path());
    ListCopies again(reopened);
    // A fresh ListCopies on the reopened file, behind a client that cannot connect, answers from
    // what the first session saved.
    ServiceClient offline(nowhere());
    offline.setReplyCopies(&again);
    EXPECT_EQ(numbers(offline.PostForm(QStringLiteral("getAllProduct.do?"), kPicker)), (QStringList{"P001", "p002"}));
}

} // namespace
