// The main window with bills waiting in the outbox while the service is away, for the guide's
// screenshots: "status" shows the status bar, "page" the 待发送单据 page. Stays open until
// killed, so the picture is taken of the real window. Not part of the product.
#include "LiveServer.h"

#include "app/AppStyle.h"
#include "app/Commands.h"
#include "app/Translations.h"
#include "app/U_main.h"
#include "outbox/Outbox.h"

#include <QAction>
#include <QApplication>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8()); // the outbox file goes here, not into the home folder
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("砾桥账房"));
    applyAppStyle(app);
    loadQtTranslations(app); // the transport's messages in Chinese, as the client shows them
    const bool page = argc > 1 && QByteArray(argv[1]) == "page";

    LiveHost host;
    const QString shop = host.shopLine();
    host.add(QStringLiteral("addCustomer.do"), {shop, "customerNum=C1", "customerName=文三路便利店"});
    host.add(QStringLiteral("addSupplier.do"), {shop, "supplierNum=S1", "supplierName=杭州茶叶批发部"});
    host.add(QStringLiteral("addWarehouse.do"), {shop, "warehouseNum=W1", "warehouseName=主仓库"});

    ServiceClient service = host.service();
    LoginContext login = host.login();
    login.enterpriseName = QStringLiteral("砾桥茶行");
    login.enterprisePhone = QStringLiteral("0571-88886666");
    login.userName = QStringLiteral("店长");
    TFmain window(service, login);
    installCommands(window);
    window.resize(1100, 640);

    // The service goes away; three bills wait, one of them refused earlier.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    service.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const struct
    {
        const char *endpoint, *number, *kind, *party, *payable, *time;
    } bills[] = {
        {"addSaleBill.do?", "XS20261214093012", "销售单", "文三路便利店", "336", "09:30"},
        {"addPurchaseBill.do?", "CG20261214094501", "采购单", "杭州茶叶批发部", "2400", "09:45"},
        {"addSaleBill.do?", "XS20261214101533", "销售单", "文三路便利店", "98", "10:15"},
    };
    Outbox *outbox = window.outbox();
    qint64 first = 0;
    for (const auto &b : bills) {
        OutboxEntry e;
        e.endpoint = QString::fromLatin1(b.endpoint);
        e.lines = {QStringLiteral("num=") + QString::fromLatin1(b.number)};
        e.number = QString::fromLatin1(b.number);
        e.kind = QString::fromUtf8(b.kind);
        e.party = QString::fromUtf8(b.party);
        e.payable = QString::fromLatin1(b.payable);
        e.enteredAt = QDateTime(QDate::currentDate(), QTime::fromString(QString::fromLatin1(b.time), QStringLiteral("HH:mm")));
        const qint64 id = outbox->store().add(e);
        if (!first)
            first = id;
    }
    outbox->store().markRefused(first, QStringLiteral("库存不足: CY001 主仓库 现有 1"), QDateTime::currentDateTime());
    outbox->trySending(); // fails: the attempt's time shows
    // A picker's list, answered from the copy made at login.
    service.PostForm(QStringLiteral("getAllCustomer.do?"), {shop, "isValid=0", "data=", "pageSize=0"});

    window.show();
    if (page)
        window.action(QStringLiteral("Action_outbox"))->trigger();
    std::printf("SHOWN\n");
    std::fflush(stdout);
    return app.exec();
}
