#pragma once

#include "service/u_Public.h"
#include "templates/PageHost.h"

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zf {
class HttpServer;
class ServedService;
} // namespace zf

/// The real service on an ephemeral loopback port over a SQLite file in a temporary folder,
/// one per test program, started as the server tests start it.
class LiveServer
{
public:
    static LiveServer &get();
    ~LiveServer();

    QUrl baseUrl() const;
    QString imagesDir() const;
    /// A fresh shop with a super user "1"; returns the shop name. The password is kPassword.
    QString createShop();
    /// A second listener on the same service speaking HTTPS only with the given certificate
    /// and key; returns its base URL.
    QUrl startHttps(const QString &certFile, const QString &keyFile);
    /// A second plain HTTP listener on the same service, on `port` (0: a free one), that can
    /// be stopped and started again on the same port; returns its base URL.
    QUrl startHttp(int port = 0);
    /// Stops that listener: its address refuses connections until startHttp() again.
    void stopHttp();

    static constexpr const char *kPassword = "e2e pass 1";

private:
    LiveServer();

    std::unique_ptr<zf::ServedService> m_served;
    std::unique_ptr<zf::HttpServer> m_https;
    std::unique_ptr<zf::HttpServer> m_http;
    int m_shops = 0;
};

/// A host window logged in to a fresh shop of the live server through the login endpoint.
class LiveHost : public PageHost
{
public:
    LiveHost();
    ~LiveHost() override;

    ServiceClient &service() override { return m_service; }
    const LoginContext &login() const override { return m_login; }
    void dockPage(QWidget *page) override;
    QWidget *dialogParent() override { return &m_window; }
    QWidget *lastPage() const { return m_pages.isEmpty() ? nullptr : m_pages.last().data(); }

    /// "enterpriseId=…" of the logged-in shop.
    QString shopLine() const;
    /// Posts to the service directly and fails the test unless it answers 10001.
    void add(const QString &endpoint, const QStringList &lines);
    /// The rows a list endpoint answers; empty on any other code.
    QJsonArray list(const QString &endpoint, const QStringList &lines);
    /// The id (under `key`) of the first record in use that a master-data list endpoint
    /// ("getAllCustomer.do") gives for the shop; empty when it gives none.
    QString firstId(const char *endpoint, const char *key);
    /// The shop of the outbox tests: customer 乙客户, supplier 甲供应商, warehouse 一号仓,
    /// account 现金, product P001 螺丝 (barcode 6901234567890, bought at 2.5, sold at 4), and
    /// `quantity` of it received by the purchase `number`, paid with nothing.
    void seedOneProduct(const QString &number, const QString &quantity);

private:
    ServiceClient m_service;
    LoginContext m_login;
    QWidget m_window;
    QList<QPointer<QWidget>> m_pages;
};
