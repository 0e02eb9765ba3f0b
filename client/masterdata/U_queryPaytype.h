#pragma once

#include "masterdata/MasterPicker.h"

/// Picker of a payment account.
class TFqueryPaytype : public MasterPicker
{
    Q_OBJECT
public:
    explicit TFqueryPaytype(PageHost &host, QWidget *parent = nullptr);

    /// Shows the picker filtered by rsText and waits; true when a record was chosen.
    /// On a choice riId and rsName receive the chosen record; after a cancel 0 and empty text.
    static bool bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                          QWidget *parent = nullptr);
};
