#pragma once

#include "service/u_Public.h"
#include "templates/PageHost.h"

#include <QPointer>
#include <QWidget>

/// A host window for page benchmarks: a super user with the cost right of shop 7, the service
/// behind the given address, and the last docked page at hand.
class BenchHost : public PageHost
{
public:
    explicit BenchHost(const QUrl &url) : m_service(url)
    {
        m_login.enterpriseId = 7;
        m_login.userId = 3;
        m_login.superUser = 1;
        m_login.costAuthority = 1;
        m_window.resize(1280, 720);
    }
    ServiceClient &service() override { return m_service; }
    const LoginContext &login() const override { return m_login; }
    void dockPage(QWidget *page) override
    {
        page->setParent(&m_window);
        page->resize(1276, 598);
        page->show();
        m_last = page;
    }
    QWidget *dialogParent() override { return &m_window; }
    QWidget *last() const { return m_last; }

private:
    ServiceClient m_service;
    LoginContext m_login;
    QWidget m_window;
    QPointer<QWidget> m_last;
};
