#pragma once

#include "masterdata/MasterLines.h"
#include "service/u_Public.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class PageHost;
class QWidget;

/// A column of a kind's table, the same on its list page and in its picker.
struct MasterColumn
{
    QString field;   ///< field name: the caption of a shown column, an identifier when hidden
    int width;       ///< field width in characters
    QString jsonKey; ///< key of the reply rows
    bool hidden;
    int listWidth; ///< design width on the list page in pixels (0 when hidden)
};

/// The current row of a kind's table, read by field name for "修改", "复制新增" and a choice.
class MasterRow
{
public:
    virtual ~MasterRow() = default;
    virtual QString text(const QString &field) const = 0;
    /// The field read as an integer (empty text reads as 0, like the record tables' readers);
    /// any other text that is no integer throws ServiceError with the conversion message,
    /// preceded by the field's name.
    int integer(const QString &field) const;
    /// The field read as a decimal number, by the same rule.
    double number(const QString &field) const;
};

/// Everything the shared list page and picker need to know about one kind of master record.
/// Request patterns follow masterLines(): "data" and "isValid" are filled in, "x=y" is sent
/// as written, "enterpriseId" comes from the login.
struct MasterKind
{
    QString listCaption;   ///< "供应商管理"
    QString pickerCaption; ///< "供应商查询"
    QString listEndpoint;  ///< "getAllSupplier.do?"
    QList<MasterColumn> columns;
    QString idField;         ///< "SupplierId"
    QString nameField;       ///< "供应商名称"
    QString numField;        ///< "供应商编号"; empty for kinds without a number
    QStringList listLines;   ///< the list page's request
    QStringList pickerLines; ///< the picker's request (its own order)

    int listSilentCode = 0; ///< nothing-found code the list page keeps quiet about
    MessageForm listForm = MessageForm::DataAlone;
    int pickerSilentCode = 0;
    MessageForm pickerForm = MessageForm::DataAlone;

    bool listHint = true;                ///< "输入编号,名称查询" in the empty search box
    bool listAddEmptiesSearch = true;    ///< "空白新增" empties the search box before reloading
    QStringList pickerHidden;            ///< columns hidden in the picker only
    QList<int> pickerWidths;             ///< fixed picker widths of the shown columns; empty: fit
    bool pickerAddEmptiesSearch = true;  ///< the picker's "新增" empties its search box
    bool pickerStartsFromCaller = false; ///< a cancelled picker hands back what it was given
    int LoginContext::*right = nullptr;  ///< shows the picker's "新增"

    /// The edit dialog for a new record.
    std::function<bool(PageHost &, QWidget *parent)> showAdd;
    /// The edit dialog filled from a row; `id` is the row's identifier for "修改", 0 for a copy.
    std::function<bool(PageHost &, QWidget *parent, const MasterRow &row, int id)> showUpdate;

    QStringList fieldNames() const;
    int columnOf(const QString &field) const;
};
