/*
 * Builds a developer page with one button per list endpoint and a read-only log. Each button posts
 * its endpoint with fixed lines for the logged-in shop through the host's service. The request and
 * the reply are then appended to the log.
 */
#include "app/U_devTest.h"

#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool TFdevTest::bShowForm(PageHost &host)
{
    host.dockPage(new TFdevTest(host));
    return true;
}

TFdevTest::TFdevTest(PageHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("TFdevTest"));
    setWindowTitle(QStringLiteral("子窗体"));

    Memo_reply = new QPlainTextEdit(this);
    Memo_reply->setObjectName(QStringLiteral("Memo_reply"));
    Memo_reply->setReadOnly(true);
    Memo_reply->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // The shop line is built once from the login and shared by all three probes.
    const QString shop = QStringLiteral("enterpriseId=") + QString::number(host.login().enterpriseId);
    const struct
    {
        const char *endpoint;
        QStringList lines;
    } probes[] = {
        {"getAllProductType.do?",
         {shop, QStringLiteral("data="), QStringLiteral("isValid=0"), QStringLiteral("pageSize=0")}},
        {"getAllWarehouse.do?",
         {shop, QStringLiteral("data="), QStringLiteral("isValid=0"), QStringLiteral("pageSize=0")}},
        {"getAllPayType.do?",
         {shop, QStringLiteral("data="), QStringLiteral("isValid=0"), QStringLiteral("pageSize=0")}},
    };
    auto *buttons = new QHBoxLayout;
    for (const auto &probe : probes) {
        const QString endpoint = QString::fromLatin1(probe.endpoint);
        // The button shows the endpoint without its trailing "?": "getAllPayType.do?" reads
        // "getAllPayType.do".
        auto *button = templateparts::button(this, QString(), endpoint.chopped(1));
        // endpoint and lines are copied into the lambda, since probes is local and gone once the
        // constructor returns.
        const QStringList lines = probe.lines;
        connect(button, &QPushButton::clicked, this, [this, endpoint, lines] { post(endpoint, lines); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    BitBtn_close = templateparts::button(this, QStringLiteral("BitBtn_close"), QStringLiteral("退出"));
    connect(BitBtn_close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(BitBtn_close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(buttons);
    layout->addWidget(Memo_reply, 1);
}

void TFdevTest::post(const QString &endpoint, const QStringList &lines)
{
    // PostForm runs inside guarded; the log gets an entry only when it returns.
    guarded(this, [&] {
        const QString reply = m_host.service().PostForm(endpoint, lines);
        // Each entry has the POST line, the input one line per field, an arrow before the reply,
        // and a trailing newline that leaves an empty line between entries.
        Memo_reply->appendPlainText(QStringLiteral("POST ") + endpoint + QLatin1Char('\n') +
                                    lines.join(QLatin1Char('\n')) + QStringLiteral("\n→ ") + reply +
                                    QLatin1Char('\n'));
    });
}
