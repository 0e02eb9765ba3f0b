/*
 * Starts one real service per test program on first use and gives each LiveHost its own shop on
 * it. LiveServer::get() builds the ServedService once. Extra plain HTTP and HTTPS listeners can be
 * added on that same service, and they stop before it goes. LiveHost creates a shop, logs in
 * through the login endpoint, sets the token on its ServiceClient, and docks pages into a window
 * it owns, deleting them when the host is destroyed. Its add() and list() post form lines straight
 * to the service: add() fails the test on a bad reply, while list() answers an empty array.
 */
#include "LiveServer.h"

#include "bills/BillCalls.h"
#include "harness/served_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

// A function-local static, built on the first call and destroyed at program exit, so every test in
// the program shares one service.
LiveServer &LiveServer::get()
{
    static LiveServer server;
    return server;
}

LiveServer::LiveServer()
{
    zf::ServedOptions options;
    options.folderPrefix = "zf-e2e-";
    options.threads = 2;
    options.servePictures = true;
    m_served = std::make_unique<zf::ServedService>(options);
}

LiveServer::~LiveServer()
{
    // Both extra listeners stop here; m_served is declared before them and so is destroyed after
    // them.
    if (m_https)
        m_https->stop();
    stopHttp();
}

QUrl LiveServer::startHttp(int port)
{
    // Any earlier plain listener is stopped first, so calling this again replaces it.
    stopHttp();
    zf::HttpConfig http;
    http.port = port;
    http.imagesDir = imagesDir().toStdString();
    http.threads = 2;
    http.logRequests = false;
    m_http = std::make_unique<zf::HttpServer>(m_served->service(), http);
    // start() answers the port in use, so with port 0 the URL carries the free port it picked.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_http->start()));
}

void LiveServer::stopHttp()
{
    if (m_http)
        m_http->stop();
    m_http.reset();
}

QUrl LiveServer::startHttps(const QString &certFile, const QString &keyFile)
{
    // A previous HTTPS listener, if any, stops before it is replaced; this one always takes a free
    // port.
    if (m_https)
        m_https->stop();
    zf::HttpConfig http;
    http.port = 0;
    http.imagesDir = imagesDir().toStdString();
    http.threads = 2;
    http.logRequests = false;
    http.tlsCert = certFile.toStdString();
    http.tlsKey = keyFile.toStdString();
    m_https = std::make_unique<zf::HttpServer>(m_served->service(), http);
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_https->start()));
}

QUrl LiveServer::baseUrl() const
{
    // The service's own port, not the port of either extra listener.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_served->port()));
}

QString LiveServer::imagesDir() const
{
    return QString::fromStdString(m_served->picturesFolder());
}

QString LiveServer::createShop()
{
    // The counter keeps shop names distinct within the program: the first is 端到端店铺1, the next
    // 端到端店铺2.
    const QString name = QStringLiteral("端到端店铺%1").arg(++m_shops);
    zf::Accounts &accounts = m_served->service().accounts();
    accounts.createShop(name.toStdString(), "0571-0000000");
    // User "1" with kPassword is the account LiveHost logs in with.
    accounts.createUser({name.toStdString(), "1", "店长", kPassword, true, {}});
    return name;
}

LiveHost::LiveHost() : m_service(LiveServer::get().baseUrl())
{
    // Every host makes its own shop, so tests do not see each other's records.
    const QString shop = LiveServer::get().createShop();
    const ServiceReply reply = ServiceReply::parse(
        m_service.PostForm(QStringLiteral("loginByUserNum.do?"),
                           {QStringLiteral("enterpriseName=") + shop, QStringLiteral("userNum=1"),
                            QStringLiteral("passWord=") + QString::fromUtf8(LiveServer::kPassword)}));
    // A failed login throws, which ends the test before any page is used.
    if (!reply.ok())
        throw std::runtime_error("e2e login failed: " + reply.dataText.toStdString());
    m_login = LoginContext::fromJson(reply.payload().toObject());
    m_service.setToken(m_login.token);
    m_window.resize(1280, 720);
}

LiveHost::~LiveHost()
{
    // QPointer yields null for a page that is already deleted, and deleting null does nothing.
    for (const QPointer<QWidget> &page : std::as_const(m_pages))
        delete page.data();
}

void LiveHost::dockPage(QWidget *page)
{
    // Pages become children of the host window and are sized to fit within it.
    page->setParent(&m_window);
    page->resize(1276, 598);
    page->show();
    m_pages.append(page);
}

QString LiveHost::shopLine() const
{
    return QStringLiteral("enterpriseId=%1").arg(m_login.enterpriseId);
}

void LiveHost::add(const QString &endpoint, const QStringList &lines)
{
    const ServiceReply reply = ServiceReply::parse(m_service.PostForm(endpoint, lines));
    // EXPECT rather than ASSERT: a failed post is reported, but the caller goes on.
    EXPECT_TRUE(reply.ok()) << endpoint.toStdString() << ": " << reply.dataText.toStdString();
}

QJsonArray LiveHost::list(const QString &endpoint, const QStringList &lines)
{
    const ServiceReply reply = ServiceReply::parse(m_service.PostForm(endpoint, lines));
    // Any reply that is not ok gives an empty array, so callers see no rows rather than a failure.
    return reply.ok() ? reply.payload().toArray() : QJsonArray();
}

void LiveHost::seedOneProduct(const QString &number, const QString &quantity)
{
    const QString shop = shopLine();
    add(QStringLiteral("addCustomer.do"), {shop, QStringLiteral("customerNum=C1"), QStringLiteral("customerName=乙客户")});
    add(QStringLiteral("addSupplier.do"), {shop, QStringLiteral("supplierNum=S1"), QStringLiteral("supplierName=甲供应商")});
    add(QStringLiteral("addWarehouse.do"), {shop, QStringLiteral("warehouseNum=W1"), QStringLiteral("warehouseName=一号仓")});
    add(QStringLiteral("addPayType.do"), {shop, QStringLiteral("payTypeName=现金")});
    // The shop's first product type, which the product needs; an empty answer stops the seeding
    // here.
    const QString type = firstId("getAllProductType.do", "productTypeId");
    ASSERT_FALSE(type.isEmpty());
    add(QStringLiteral("addProduct.do"),
        {shop, QStringLiteral("productNum=P001"), QStringLiteral("productName=螺丝"), QStringLiteral("productTypeId=") + type,
         QStringLiteral("supplierId=0"), QStringLiteral("buyPrice=2.5"), QStringLiteral("salePrice=4"),
         QStringLiteral("barcode=6901234567890")});
    // A purchase header from the first supplier and warehouse, dated at a fixed time, with every
    // sum at 0.
    BillHeader h;
    h.number = number;
    h.date = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    h.partyId = firstId("getAllSupplier.do", "supplierId").toInt();
    h.type = QStringLiteral("1");
    h.warehouseId = firstId("getAllWarehouse.do", "warehouseId").toInt();
    h.userId = login().userId;
    h.payable = h.actual = h.balance = QStringLiteral("0");
    h.enterpriseId = login().enterpriseId;
    // One detail line: the first product, `quantity` units, at price 0.
    add(QStringLiteral("addPurchaseBill.do"),
        billRequestLines(BillSide::purchase(), h,
                         QStringLiteral("[{\"productId\":\"%1\",\"purchaseQuantity\":\"%2\",\"purchasePrice\":\"0\"}]")
                             .arg(firstId("getAllProduct.do", "productId"), quantity)));
}

QString LiveHost::firstId(const char *endpoint, const char *key)
{
    // The first row's `key` as text, or empty text when the endpoint answers no rows.
    const QJsonArray rows = list(QString::fromLatin1(endpoint),
                                 {shopLine(), QStringLiteral("data="), QStringLiteral("isValid=0"), QStringLiteral("pageSize=0")});
    return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[QLatin1String(key)]);
}
