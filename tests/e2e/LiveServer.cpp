#include "LiveServer.h"

#include "http/http_server.h"
#include "http/service.h"
#include "store/database.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QJsonDocument>
#include <QJsonObject>

LiveServer &LiveServer::get()
{
    static LiveServer server;
    return server;
}

LiveServer::LiveServer()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the e2e database");
    QDir(m_dir.path()).mkdir(QStringLiteral("imgs"));
    m_db = std::make_unique<zf::Database>(
        zf::DatabaseUrl::parse("sqlite:" + m_dir.filePath(QStringLiteral("e2e.db")).toStdString()), 4);
    m_db->migrate();
    zf::ServiceConfig config;
    // The cheapest hashing keeps the logins of the suite fast.
    config.accounts.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    config.accounts.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    m_service = zf::makeService(*m_db, config);
    zf::HttpConfig http;
    http.port = 0;
    http.imagesDir = imagesDir().toStdString();
    http.threads = 2;
    http.logRequests = false;
    m_http = std::make_unique<zf::HttpServer>(*m_service, http);
    m_port = m_http->start();
}

LiveServer::~LiveServer()
{
    if (m_https)
        m_https->stop();
    if (m_http)
        m_http->stop();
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
    m_https = std::make_unique<zf::HttpServer>(*m_service, http);
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_https->start()));
}

QUrl LiveServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QString LiveServer::imagesDir() const
{
    return m_dir.filePath(QStringLiteral("imgs"));
}

QString LiveServer::createShop()
{
    const QString name = QStringLiteral("端到端店铺%1").arg(++m_shops);
    zf::Accounts &accounts = m_service->accounts();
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
