#include "LiveServer.h"

#include "harness/served_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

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
    if (m_https)
        m_https->stop();
    stopHttp();
}

QUrl LiveServer::startHttp(int port)
{
    stopHttp();
    zf::HttpConfig http;
    http.port = port;
    http.imagesDir = imagesDir().toStdString();
    http.threads = 2;
    http.logRequests = false;
    m_http = std::make_unique<zf::HttpServer>(m_served->service(), http);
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
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_served->port()));
}

QString LiveServer::imagesDir() const
{
    return QString::fromStdString(m_served->picturesFolder());
}

QString LiveServer::createShop()
{
    const QString name = QStringLiteral("端到端店铺%1").arg(++m_shops);
    zf::Accounts &accounts = m_served->service().accounts();
    accounts.createShop(name.toStdString(), "0571-0000000");
    accounts.createUser({name.toStdString(), "1", "店长", kPassword, true, {}});
    return name;
}

LiveHost::LiveHost() : m_service(LiveServer::get().baseUrl())
{
    const QString shop = LiveServer::get().createShop();
    const ServiceReply reply = ServiceReply::parse(
        m_service.PostForm(QStringLiteral("loginByUserNum.do?"),
                           {QStringLiteral("enterpriseName=") + shop, QStringLiteral("userNum=1"),
                            QStringLiteral("passWord=") + QString::fromUtf8(LiveServer::kPassword)}));
    if (!reply.ok())
        throw std::runtime_error("e2e login failed: " + reply.dataText.toStdString());
    m_login = LoginContext::fromJson(reply.payload().toObject());
    m_service.setToken(m_login.token);
    m_window.resize(1280, 720);
}

LiveHost::~LiveHost()
{
    for (const QPointer<QWidget> &page : std::as_const(m_pages))
        delete page.data();
}

void LiveHost::dockPage(QWidget *page)
{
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
    EXPECT_TRUE(reply.ok()) << endpoint.toStdString() << ": " << reply.dataText.toStdString();
}

QJsonArray LiveHost::list(const QString &endpoint, const QStringList &lines)
{
    const ServiceReply reply = ServiceReply::parse(m_service.PostForm(endpoint, lines));
    return reply.ok() ? reply.payload().toArray() : QJsonArray();
}

QString LiveHost::firstId(const char *endpoint, const char *key)
{
    const QJsonArray rows = list(QString::fromLatin1(endpoint),
                                 {shopLine(), QStringLiteral("data="), QStringLiteral("isValid=0"), QStringLiteral("pageSize=0")});
    return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[QLatin1String(key)]);
}
