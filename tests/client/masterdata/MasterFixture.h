#pragma once

#include "StubService.h"
#include "UiHelpers.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>

/// A host window for pages and dialogs, with the stub service behind it and a logged-in
/// super user of shop 7.
class TestHost : public PageHost
{
public:
    explicit TestHost(const QUrl &url);
    ~TestHost() override;

    ServiceClient &service() override { return m_service; }
    const LoginContext &login() const override { return m_login; }
    void dockPage(QWidget *page) override;
    QWidget *dialogParent() override { return &m_window; }

    LoginContext &loginContext() { return m_login; }
    QWidget *lastPage() const { return m_pages.isEmpty() ? nullptr : m_pages.last().data(); }

private:
    ServiceClient m_service;
    LoginContext m_login;
    QWidget m_window;
    QList<QPointer<QWidget>> m_pages;
};

/// Stub service, host and message recorder for one test.
class MasterTest : public ::testing::Test
{
protected:
    /// The product dialog looks its barcode up before saving; by default no product has it.
    MasterTest();

    StubService stub;
    TestHost host{stub.baseUrl()};
    MessageRecorder messages;

    /// The decoded lines of the requests to one endpoint ("getAllProduct.do").
    QList<QStringList> linesOf(const QString &path) const;
};

/// Sets the text of the dialog's box by object name (line edit, multi-line text, search box).
void typeInto(QWidget *dialog, const QString &objectName, const QString &text);
/// Clicks the dialog's button by object name.
void clickButton(QWidget *dialog, const QString &objectName);
/// The reply of a list endpoint: 10001 with the rows inline.
StubReply rowsReply(const QJsonArray &rows);
/// A small PNG of the given size.
QByteArray pngBytes(int width, int height, Qt::GlobalColor colour = Qt::red);

/// Acts on a series of modal windows, one after the other (a dialog opened again and again).
void onModalSequence(QList<std::function<void(QWidget *modal)>> actions);
/// Rejects any modal window that appears within `ms` and counts it, for "nothing happens" checks.
class ModalGuard
{
public:
    explicit ModalGuard(int ms = 1500);
    ~ModalGuard();
    int seen() const { return *m_seen; }

private:
    std::shared_ptr<int> m_seen;
    QObject *m_timer;
};

class RecordGrid;
/// Makes a row of a grid current, as a click on it would.
void setMasterCurrentRow(RecordGrid *grid, int row);
/// Double-clicks a row of a grid.
void activateMasterRow(RecordGrid *grid, int row);
/// Whether the grid draws the row's text in red.
bool masterRowIsRed(RecordGrid *grid, int row);
