#pragma once

#include "masterdata/MasterEditDialog.h"

class PhotoPanel;
class PictureField;

/// Edit dialog of a payment account: name, remark and the account's QR picture, which the
/// owner sets with "选择图片…" and removes with "清除图片".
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
    PictureField *Field_image;

protected:
    void beforeShow() override;
    MasterValues collectValues() const override;
    MasterValues shownState() const override;

private:
    QString sPayQr;
};
