#pragma once

#include "outbox/OutboxStore.h"

#include <QWidget>

#include <optional>

class PageHost;
class QPushButton;
class RecordGrid;
class RecordTable;

/// "待发送单据": the bills kept while the service could not be reached, with their state and
/// the service's last word. 立即发送 sends what waits now; 打开 puts a refused bill back into its
/// page for correcting; 删除 drops an entry after a question naming it.
class TFoutbox : public QWidget
{
    Q_OBJECT
public:
    explicit TFoutbox(PageHost &host, QWidget *parent = nullptr);

    /// Docks the page; says so when the host keeps no outbox.
    static bool bShowForm(PageHost &host);

    /// Reads the entries again.
    void refresh();
    void sendNow();
    void openCurrent();
    void deleteCurrent();

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;
    QPushButton *Button_send;
    QPushButton *Button_open;
    QPushButton *Button_delete;

private:
    qint64 currentEntry() const;
    /// The stored entry of the current row; nothing without an outbox, row or entry.
    std::optional<OutboxEntry> currentStored() const;

    PageHost &m_host;
};
