/*
 * Tests ServiceClient against a local StubService that records every request it receives. The
 * tests cover how form lines are encoded and posted, which headers are sent, how redirects,
 * timeouts and failures are handled, and how batches of calls sent ahead are taken. They also
 * cover how images are fetched and converted to bitmaps, and how replies and login data are read.
 * The stub answers by path, and last(), requests() and count() expose what arrived. Each test can
 * therefore check the exact body, method, target, headers and remote port seen on the wire.
 */
#include "service/u_Public.h"

#include "StubService.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// One encoding case: the form lines and the exact body bytes they must produce.
struct BodyCase
{
    const char *name;
    QStringList lines;
    QByteArray body;
};

class FormBody : public ::testing::TestWithParam<BodyCase>
{
};

// The exact bytes on the wire: the encoder alone and through a real post.
TEST_P(FormBody, IsEncodedByteForByte)
{
    const BodyCase &c = GetParam();
    // EncodeForm splits each line at its first "=" and percent-encodes name and value separately
    // with uppercase hex. It writes blanks as "+", keeps letters, digits and "*-._", escapes "~"
    // and "!", and joins the lines with "&". A line without "=" is encoded whole.
    EXPECT_EQ(ServiceClient::EncodeForm(c.lines), c.body);

    // The same lines then go through a real post, so the stub must receive exactly the encoder's
    // output.
    StubService stub;
    stub.reply("a.do", R"({"returnCode":10001,"data":"ok"})");
    ServiceClient(stub.baseUrl()).PostForm("a.do", c.lines);
    EXPECT_EQ(stub.last().body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FormBody,
    ::testing::Values(
        BodyCase{"ampersand_equals_blank", {u("data=a b&c=d")}, "data=a+b%26c%3Dd"},
        BodyCase{"chinese_uppercase_escapes", {u("data=砾桥店")}, "data=%E7%A0%BE%E6%A1%A5%E5%BA%97"},
        BodyCase{"empty_value_kept", {u("enterpriseId=3"), u("data="), u("pageSize=0")},
                 "enterpriseId=3&data=&pageSize=0"},
        BodyCase{"name_encoded_like_value", {u("名 称=x")}, "%E5%90%8D+%E7%A7%B0=x"},
        BodyCase{"line_without_equals_encoded_whole", {u("a b&c")}, "a+b%26c"},
        BodyCase{"split_at_first_equals", {u("a==b")}, "a=%3Db"},
        BodyCase{"kept_characters", {u("k=Az09*-._~!")}, "k=Az09*-._%7E%21"},
        BodyCase{"json_array_value", {u(R"(data=[{"a":1}])")}, "data=%5B%7B%22a%22%3A1%7D%5D"},
        BodyCase{"no_lines", {}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PostForm, SendsPostToEndpointWithQuestionMarkAndPlainFormType)
{
    StubService stub;
    stub.reply("getAllProduct.do", R"({"returnCode":10001,"data":[]})");
    const QString text = ServiceClient(stub.baseUrl()).PostForm("getAllProduct.do?", {u("data=")});
    EXPECT_EQ(text, u(R"({"returnCode":10001,"data":[]})"));
    // With no token set, the request carries neither an Authorization header nor a cookie.
    const StubRequest r = stub.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/getAllProduct.do?");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Cookie"));

    // The endpoint may also be given without its "?".
    ServiceClient(stub.baseUrl()).PostForm("getAllProduct.do", {});
    EXPECT_EQ(stub.last().target, "/getAllProduct.do?");
}

TEST(PostForm, KeepsTheBaseUrlPathPrefix)
{
    StubService stub;
    stub.reply("shop/a.do", R"({"returnCode":10001,"data":"x"})");
    // The endpoint is resolved against the base URL's path, so "/shop/" plus "a.do" targets
    // /shop/a.do?.
    QUrl base = stub.baseUrl();
    base.setPath("/shop/");
    ServiceClient(base).PostForm("a.do", {});
    EXPECT_EQ(stub.last().target, "/shop/a.do?");
}

TEST(PostForm, EmptyEndpointSendsNothing)
{
    StubService stub;
    // An empty endpoint returns empty text and sends no request at all.
    EXPECT_EQ(ServiceClient(stub.baseUrl()).PostForm(QString(), {u("a=1")}), QString());
    EXPECT_EQ(stub.count(), 0);
}

TEST(PostForm, SendsTheTokenOnlyWhileOneIsHeld)
{
    StubService stub;
    stub.reply("a.do", R"({"returnCode":10001,"data":"x"})");
    stub.reply("imgs/p.bmp", StubReply::raw(QByteArray(), "image/bmp"));
    ServiceClient client(stub.baseUrl());
    // The token goes out as a Bearer Authorization header, both on posts and on FetchImage's GET,
    // even when that image reply fails. An empty token stops the header.
    client.setToken("tok.123");
    client.PostForm("a.do", {});
    EXPECT_EQ(stub.last().header("Authorization"), "Bearer tok.123");
    EXPECT_THROW(client.FetchImage("p.bmp"), ServiceError);
    EXPECT_EQ(stub.last().header("Authorization"), "Bearer tok.123");
    client.setToken(QString());
    client.PostForm("a.do", {});
    EXPECT_FALSE(stub.last().hasHeader("Authorization"));
}

// No cookie reaches the next call, and a connection does only within a kept-alive batch; once
// the batch is over, each call closes its connection again.
TEST(PostForm, NoCookieSurvivesAndOnlyAKeptAliveBatchSharesItsConnection)
{
    using Connections = ServiceClient::Batch::Connections;
    // With no batch, or with a batch that closes each connection, the two calls arrive from
    // different remote ports. Only a KeptAlive batch lets them share one.
    const struct
    {
        const char *name;
        std::optional<Connections> batched;
        bool shared;
    } cases[] = {
        {"alone", std::nullopt, false},
        {"in a batch", Connections::ClosedAfterEachCall, false},
        {"in a kept-alive batch", Connections::KeptAlive, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StubService stub;
        StubReply first = StubReply::raw(R"({"returnCode":10001,"data":"x"})");
        // The first reply sets a cookie. The second request shows it is not sent back, whatever
        // the batch mode.
        first.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc; Path=/")));
        stub.enqueue("a.do", first);
        stub.reply("a.do", R"({"returnCode":10001,"data":"y"})");
        ServiceClient client(stub.baseUrl());
        {
            std::optional<ServiceClient::Batch> batch;
            if (c.batched)
                batch.emplace(client, *c.batched);
            client.PostForm("a.do", {});
            client.PostForm("a.do", {});
        }
        ASSERT_EQ(stub.count(), 2);
        EXPECT_FALSE(stub.last().hasHeader("Cookie"));
        if (c.shared) {
            EXPECT_NE(stub.last().header("Connection"), "close");
            EXPECT_EQ(stub.requests().first().remotePort, stub.last().remotePort);
        } else {
            EXPECT_NE(stub.requests().first().remotePort, stub.last().remotePort);
        }
        // Once the batch is gone, a call again asks the server to close its connection.
        client.PostForm("a.do", {});
        EXPECT_EQ(stub.last().header("Connection"), "close");
    }
}

TEST(Batch, CallsSentAheadAreTakenInAnyOrderEachWithItsReplyOrFailure)
{
    StubService stub;
    stub.reply("a.do", R"({"returnCode":10001,"data":"a"})");
    stub.reply("hop.do", StubReply::redirect(u("end.do")));
    stub.reply("end.do", R"({"returnCode":10001,"data":"arrived"})");
    stub.reply("bad.do", StubReply::withStatus(500));
    ServiceClient client(stub.baseUrl());
    // send returns a handle without waiting. take returns the text of that call's reply or throws
    // its failure, and handles may be taken in any order. The whenDone callback for a has run by
    // the time a is taken.
    ServiceClient::Batch batch(client, ServiceClient::Batch::Connections::KeptAlive);
    const auto a = batch.send("a.do", {u("k=1")});
    const auto hop = batch.send("hop.do", {u("k=2")});
    const auto bad = batch.send("bad.do", {});
    QStringList done;
    batch.whenDone(a, [&] { done << u("a"); });
    // hop.do redirects to end.do, so taking hop gives end.do's data.
    EXPECT_EQ(ServiceReply::parse(batch.take(hop)).dataText, u("arrived"));
    EXPECT_THROW(batch.take(bad), ServiceError);
    EXPECT_EQ(ServiceReply::parse(batch.take(a)).dataText, u("a"));
    EXPECT_EQ(done, QStringList({u("a")}));
    // A call is taken once; calls left untaken are dropped with the batch.
    EXPECT_THROW(batch.take(a), ServiceError);
    batch.send("a.do", {});
}

TEST(PostForm, ReadsTheBodyAsUtf8WhateverTheDeclaredCharset)
{
    StubService stub;
    // The header claims GBK while the bytes are UTF-8. The Chinese data only comes through if the
    // declared charset is ignored.
    const QByteArray body = u(R"({"returnCode":10001,"data":"商品已保存"})").toUtf8();
    stub.reply("a.do", StubReply::raw(body, "application/json; charset=GBK"));
    const QString text = ServiceClient(stub.baseUrl()).PostForm("a.do", {});
    EXPECT_EQ(ServiceReply::parse(text).dataText, u("商品已保存"));
}

// Builds a chain of hops ending at "end.do" and posts to its first hop.
QString postThroughRedirects(StubService &stub, int hops)
{
    // Hop i redirects to hop i+1, and the last hop redirects to end.do. With zero hops the post
    // goes straight to end.do.
    for (int i = 0; i < hops; ++i)
        stub.reply(QStringLiteral("hop%1.do").arg(i),
                   StubReply::redirect(i + 1 < hops ? QStringLiteral("hop%1.do").arg(i + 1) : u("end.do")));
    stub.reply("end.do", R"({"returnCode":10001,"data":"arrived"})");
    return ServiceClient(stub.baseUrl()).PostForm(hops > 0 ? u("hop0.do") : u("end.do"), {u("k=v")});
}

TEST(PostForm, FollowsFifteenRedirectsButNotSixteen)
{
    {
        // 307 keeps the method and the body all the way.
        StubService stub;
        EXPECT_EQ(ServiceReply::parse(postThroughRedirects(stub, 15)).dataText, u("arrived"));
        EXPECT_EQ(stub.last().path, u("end.do"));
        // The form body "k=v" reaches the final target unchanged.
        EXPECT_EQ(stub.last().body, "k=v");
    }
    {
        StubService stub;
        // With 16 hops the client gives up after the 16 hop requests and never asks end.do.
        EXPECT_THROW(postThroughRedirects(stub, 16), ServiceError);
        EXPECT_TRUE(stub.requests("end.do").isEmpty());
        EXPECT_EQ(stub.count(), 16);
    }
}

TEST(PostForm, SeeOtherContinuesAsGetWithoutBody)
{
    StubService stub;
    // Status 303 is passed explicitly here, whereas the redirects above use the default status.
    stub.reply("a.do", StubReply::redirect("b.do", 303));
    stub.reply("b.do", R"({"returnCode":10001,"data":"x"})");
    ServiceClient(stub.baseUrl()).PostForm("a.do", {u("k=v")});
    EXPECT_EQ(stub.last().method, "GET");
    EXPECT_EQ(stub.last().path, u("b.do"));
}

TEST(PostForm, TokenFollowsRedirectsWithinTheServiceOnly)
{
    StubService service;
    StubService elsewhere;
    service.reply("a.do", StubReply::redirect("b.do"));
    // b.do redirects to an absolute URL on a second stub, which listens on another port.
    service.reply("b.do", StubReply::redirect(elsewhere.baseUrl().toString() + u("c.do")));
    elsewhere.reply("c.do", R"({"returnCode":10001,"data":"x"})");
    ServiceClient client(service.baseUrl());
    client.setToken(u("secret-token"));
    client.PostForm("a.do", {u("k=v")});
    EXPECT_EQ(service.last().path, u("b.do"));
    EXPECT_EQ(service.last().header(u("Authorization")), u("Bearer secret-token"));
    // The token travels on the hop within the service but is left off when the redirect leaves it.
    EXPECT_FALSE(elsewhere.last().hasHeader(u("Authorization")));
}

struct FailureCase
{
    const char *name;
    StubReply reply;
    QString message; // empty: any message
};

class TransportFailure : public ::testing::TestWithParam<FailureCase>
{
};

// The message is never empty. For a failing status it is the status line, as the cases below give.
TEST_P(TransportFailure, ThrowsWithTheFailuresMessage)
{
    StubService stub;
    stub.reply("a.do", GetParam().reply);
    try {
        ServiceClient(stub.baseUrl()).PostForm("a.do", {});
        FAIL() << "no failure";
    } catch (const ServiceError &e) {
        EXPECT_FALSE(e.message().isEmpty());
        if (!GetParam().message.isEmpty()) {
            EXPECT_EQ(e.message(), GetParam().message);
        }
    }
}

// A 302 without a Location header still fails, and any message is accepted for it.
INSTANTIATE_TEST_SUITE_P(Statuses, TransportFailure,
                         ::testing::Values(FailureCase{"not_found", StubReply::withStatus(404), u("HTTP/1.1 404 Not Found")},
                                           FailureCase{"server_error", StubReply::withStatus(500),
                                                       u("HTTP/1.1 500 Internal Server Error")},
                                           FailureCase{"redirect_without_location", StubReply::withStatus(302), {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PostForm, UnreachableServiceFails)
{
    // The stub is destroyed at the end of the block, so nothing listens on its port when the
    // client posts there.
    int port = 0;
    {
        StubService stub;
        port = stub.port();
    }
    ServiceClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    EXPECT_THROW(client.PostForm("a.do", {}), ServiceError);
}

// The reply is held back for 20 seconds. The client must give up after no less than 4.5 and no
// more than 15 seconds.
TEST(PostForm, StalledReplyFailsAfterAboutFiveSeconds)
{
    StubService stub;
    StubReply slow = StubReply::raw(R"({"returnCode":10001,"data":"late"})");
    slow.delayMs = 20000;
    stub.reply("a.do", slow);
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(ServiceClient(stub.baseUrl()).PostForm("a.do", {}), ServiceError);
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST(PostForm, SlowButTimelyReplyArrives)
{
    StubService stub;
    StubReply slow = StubReply::raw(R"({"returnCode":10001,"data":"late"})");
    // 1.5 seconds lies inside the client's limit, so the delayed reply still arrives.
    slow.delayMs = 1500;
    stub.reply("a.do", slow);
    EXPECT_EQ(ServiceReply::parse(ServiceClient(stub.baseUrl()).PostForm("a.do", {})).dataText, u("late"));
}

// Encodes the image in the named format into a byte array through an in-memory QBuffer.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

TEST(FetchImage, StretchesAnyPictureTo200By200TwentyFourBitBitmap)
{
    // Left half red, right half blue: stretching keeps the halves, so the left edge stays red.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            wide.setPixel(x, y, qRgb(255, 0, 0));
    StubService stub;
    // Both images are served with content types that do not match them, so the format has to be
    // found from the bytes.
    stub.reply("imgs/wide.png", StubReply::raw(encoded(wide, "PNG"), "application/octet-stream"));
    stub.reply("imgs/wide.jpg", StubReply::raw(encoded(wide, "JPG"), "text/plain"));

    for (const char *name : {"wide.png", "wide.jpg"}) {
        SCOPED_TRACE(name);
        // FetchImage requests the name under "imgs/" with a GET and returns BMP bytes.
        const QByteArray bmp = ServiceClient(stub.baseUrl()).FetchImage(u(name));
        EXPECT_EQ(stub.last().method, "GET");
        EXPECT_EQ(stub.last().path, u("imgs/") + u(name));
        // 54 bytes is the size of the two BMP headers, so a larger file holds pixel data. Byte 28
        // falls 14 bytes into the info header, after the 14-byte file header.
        ASSERT_GT(bmp.size(), 54);
        EXPECT_EQ(bmp.left(2), "BM");
        EXPECT_EQ(quint8(bmp[28]), 24); // bits per pixel
        QImage back;
        ASSERT_TRUE(back.loadFromData(bmp, "BMP"));
        EXPECT_EQ(back.size(), QSize(200, 200));
        // Stretching 400×100 to 200×200 keeps the left half red and the right half blue, so the
        // pixel near the bottom left is red and the one near the top right is blue.
        EXPECT_GT(qRed(back.pixel(10, 190)), 200);
        EXPECT_GT(qBlue(back.pixel(190, 10)), 200);
    }
}

TEST(FetchImage, FailsOnBodiesThatAreNoPicture)
{
    StubService stub;
    stub.reply("imgs/x.png", StubReply::raw("<html>not a picture</html>", "image/png"));
    stub.reply("imgs/missing.png", StubReply::withStatus(404));
    ServiceClient client(stub.baseUrl());
    try {
        client.FetchImage("x.png");
        FAIL() << "no failure";
    } catch (const ServiceError &e) {
        EXPECT_EQ(e.message(), u("Unsupported stream format"));
    }
    EXPECT_THROW(client.FetchImage("missing.png"), ServiceError);
    // Clearing the recorded requests lets the count show that the empty-name call sends nothing.
    stub.clearRequests();
    EXPECT_TRUE(client.FetchImage(QString()).isEmpty());
    EXPECT_EQ(stub.count(), 0);
}

TEST(ShellFolderPath, KnowsTheDesktopOnly)
{
    // "Desktop" resolves to a path, and an unknown folder name gives empty text.
    EXPECT_FALSE(ServiceClient::ShellFolderPath("Desktop").isEmpty());
    EXPECT_TRUE(ServiceClient::ShellFolderPath("NoSuchFolder").isEmpty());
}

TEST(ServiceReply, DataAsStringOrInlineGivesTheSameRows)
{
    const QString rows = u(R"([{"productNum":"P1","buyPrice":12.50},{"productNum":"P2","buyPrice":null}])");
    // Serialising a one-element array that holds the rows text, then trimming the brackets, leaves
    // that text as a quoted, escaped JSON string. parse must decode such a string into the same
    // array as the inline form.
    const QString asString = u(R"({"returnCode":10001,"data":)") +
                             QString::fromUtf8(QJsonDocument(QJsonArray{rows}).toJson(QJsonDocument::Compact)).mid(1).chopped(1) + u("}");
    const QString inlined = u(R"({"returnCode":10001,"data":)") + rows + u("}");
    const ServiceReply a = ServiceReply::parse(asString);
    const ServiceReply b = ServiceReply::parse(inlined);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a.payload(), b.payload());
    EXPECT_EQ(a.payload().toArray().size(), 2);
    // jsonValueText writes the number 12.50 as "12.5".
    EXPECT_EQ(jsonValueText(b.payload().toArray()[0].toObject().value("buyPrice")), u("12.5"));
}

TEST(ServiceReply, ReadsCodeDataAndBothMessageForms)
{
    // A string code is read as a number, and a missing code reads as 0. Missing or null data gives
    // empty text, while object or array data is kept as compact JSON. The CodeEqualsData form
    // joins code and data with "=".
    struct Case
    {
        const char *reply;
        int code;
        QString data;
        QString codeForm;
    } cases[] = {
        {R"({"returnCode":10005,"data":"x"})", 10005, u("x"), u("10005=x")},
        {R"({"returnCode":"10002","data":"没有商品"})", 10002, u("没有商品"), u("10002=没有商品")},
        {R"({"returnCode":10001,"data":null})", 10001, u(""), u("10001=")},
        {R"({"returnCode":10001})", 10001, u(""), u("10001=")},
        {R"({"returnCode":10001,"data":{"a":[1,2]}})", 10001, u(R"({"a":[1,2]})"), u(R"(10001={"a":[1,2]})")},
        {R"({"data":"no code"})", 0, u("no code"), u("0=no code")},
        // A refusal whose data is an object or an array still says what it carried.
        {R"({"returnCode":10005,"data":{"msg":"库存不足"}})", 10005, u(R"({"msg":"库存不足"})"),
         u(R"(10005={"msg":"库存不足"})")},
        {R"({"returnCode":10003,"data":["编号重复",2]})", 10003, u(R"(["编号重复",2])"),
         u(R"(10003=["编号重复",2])")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const ServiceReply r = ServiceReply::parse(u(c.reply));
        EXPECT_EQ(r.returnCode, c.code);
        EXPECT_EQ(r.dataText, c.data);
        EXPECT_EQ(r.message(MessageForm::DataAlone), c.data);
        EXPECT_EQ(r.message(MessageForm::CodeEqualsData), c.codeForm);
        // The lean reader (large lists) keeps a failure's message just the same.
        const ServiceReply lean = ServiceReply::parseLean(u(c.reply));
        if (!lean.ok()) {
            EXPECT_EQ(lean.message(MessageForm::DataAlone), c.data);
        }
    }
    // isSilent holds only when the code equals the code passed, so 0 silences nothing here.
    EXPECT_TRUE(ServiceReply::parse(u(R"({"returnCode":10002,"data":""})")).isSilent(10002));
    EXPECT_FALSE(ServiceReply::parse(u(R"({"returnCode":10002,"data":""})")).isSilent(0));
}

TEST(ServiceReply, NonJsonFailsWithTheReadersMessage)
{
    // HTML, empty text, a top-level array and an unterminated data string all make the expression
    // throw, whether in parse or in payload().
    for (const char *text : {"<html>502 Bad Gateway</html>", "", "[1,2]", R"({"returnCode":10001,"data":"[1,"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ServiceReply::parse(u(text)).payload(), ServiceError);
    }
}

TEST(JsonValueText, GivesTheTextStoredInAField)
{
    const QJsonArray values = QJsonDocument::fromJson(
        R"([12.50, 3, 4294967296, -7, 9007199254740993, 0.1, 1e20, true, false, null, "文本", [1,"a"], {"k":null}, 0.000001])").array();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the expected text shows that
    // large integers are written exactly. Other numbers follow numberText, null gives empty text,
    // booleans are written as words, and arrays and objects as compact JSON.
    const QStringList expected = {u("12.5"), u("3"), u("4294967296"), u("-7"), u("9007199254740993"),
                                  u("0.1"), u("1E20"), u("true"), u("false"), u(""), u("文本"),
                                  u(R"([1,"a"])"), u(R"({"k":null})"), u("1E-6")};
    ASSERT_EQ(values.size(), expected.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(jsonValueText(values[i]), expected[i]) << "element " << i;
}

TEST(LoginContext, ReadsEveryKeyAndIntegersInEveryForm)
{
    const QJsonObject reply = QJsonDocument::fromJson(u(R"({
        "address":"东街1号","email":"a@b.c","enterpriseAddress":"西街","enterpriseId":"3",
        "enterpriseName":"演示店铺","enterprisePhone":"010","fax":"011","phone":"012",
        "superUser":true,"userId":7,"userName":"张三","userNum":"1","valid":false,
        "costAuthority":1,"customerAuthority":"0","enterpriseAuthority":2,"financeAuthority":1,
        "productAuthority":1,"purchaseAuthority":1,"saleAuthority":1,"stockAuthority":1,
        "supplierAuthority":1,"token":"t.sig"})").toUtf8()).object();
    // Integer fields are read from numbers, numeric strings or booleans. So enterpriseId "3" gives
    // 3, superUser true gives 1 and valid false gives 0.
    const LoginContext c = LoginContext::fromJson(reply);
    EXPECT_EQ(c.address, u("东街1号"));
    EXPECT_EQ(c.enterpriseId, 3);
    EXPECT_EQ(c.enterpriseName, u("演示店铺"));
    EXPECT_EQ(c.superUser, 1);
    EXPECT_EQ(c.userId, 7);
    EXPECT_EQ(c.userName, u("张三"));
    EXPECT_EQ(c.valid, 0);
    EXPECT_EQ(c.customerAuthority, 0);
    EXPECT_EQ(c.enterpriseAuthority, 2);
    EXPECT_EQ(c.supplierAuthority, 1);
    EXPECT_EQ(c.token, u("t.sig"));

    // Each right comes from its own key: granting one alone grants nothing else.
    const struct
    {
        const char *key;
        int LoginContext::*field;
    } rights[] = {
        {"costAuthority", &LoginContext::costAuthority},
        {"customerAuthority", &LoginContext::customerAuthority},
        {"enterpriseAuthority", &LoginContext::enterpriseAuthority},
        {"financeAuthority", &LoginContext::financeAuthority},
        {"productAuthority", &LoginContext::productAuthority},
        {"purchaseAuthority", &LoginContext::purchaseAuthority},
        {"saleAuthority", &LoginContext::saleAuthority},
        {"stockAuthority", &LoginContext::stockAuthority},
        {"supplierAuthority", &LoginContext::supplierAuthority},
        {"superUser", &LoginContext::superUser},
    };
    // For each right, an object sets that key to 1 and every other key to 0. Parsing it must set
    // only the matching member, which is reached through a pointer to member.
    for (const auto &granted : rights) {
        SCOPED_TRACE(granted.key);
        QJsonObject only;
        for (const auto &right : rights)
            only.insert(QLatin1String(right.key), &right == &granted ? 1 : 0);
        const LoginContext one = LoginContext::fromJson(only);
        for (const auto &right : rights) {
            EXPECT_EQ(one.*right.field, &right == &granted ? 1 : 0) << right.key;
        }
    }

    // Keys absent from the object leave the numbers at 0 and the texts empty.
    const LoginContext empty = LoginContext::fromJson(QJsonObject{{"userId", 5}});
    EXPECT_EQ(empty.userId, 5);
    EXPECT_EQ(empty.enterpriseId, 0);
    EXPECT_TRUE(empty.userName.isEmpty());
    EXPECT_TRUE(empty.token.isEmpty());
}

} // namespace
