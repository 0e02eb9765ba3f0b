#pragma once

#include "masterdata/MasterPicker.h"

/// Picker of a product type.
class TFqueryProducttype : public MasterPicker
{
    Q_OBJECT
public:
    explicit TFqueryProducttype(PageHost &host, QWidget *parent = nullptr);

    /// Shows the picker filtered by rsText and waits; true when a record was chosen.
    /// Starts from the caller's riId and rsName: a choice overwrites them, a cancel hands them back.
    static bool bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                          QWidget *parent = nullptr);
};
