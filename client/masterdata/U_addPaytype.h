#pragma once

#include "masterdata/MasterEditDialog.h"

class PhotoPanel;

/// Edit dialog of a payment account: name, remark and the account's QR picture, which is
/// shown but never sent.
class TFaddPaytype : public MasterEditDialog
{
    Q_OBJECT
public:
    TFaddPaytype(PageHost &host, QWidget *parent = nullptr);

    static bool bShowAdd(PageHost &host, QWidget *parent = nullptr);
    /// Identifier 0 stores a new account. True when stored.
    static bool bUpdata(PageHost &host, int riPayTypeId, const QString &rsPayTypeName,
                        const QString &rsComment, int riValid, const QString &rsPayQr,
                        QWidget *parent = nullptr);

    PhotoPanel *Panel_image;

protected:
    void beforeShow() override;

private:
    QString sPayQr;
};
