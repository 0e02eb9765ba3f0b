#pragma once

#include <QWidget>

class PageHost;
class QPlainTextEdit;
class QPushButton;

/// The developer page ("子窗体"): posts a few list endpoints with fixed input for the logged-in
/// shop and shows the raw reply text, to check a service by hand.
class TFdevTest : public QWidget
{
    Q_OBJECT
public:
    /// Docks a new developer page into the host.
    static bool bShowForm(PageHost &host);

    explicit TFdevTest(PageHost &host, QWidget *parent = nullptr);

    QPlainTextEdit *Memo_reply;
    QPushButton *BitBtn_close;

private:
    void post(const QString &endpoint, const QStringList &lines);

    PageHost &m_host;
};
