#pragma once

#include "masterdata/MasterLines.h"
#include "templates/U_modelAdd.h"

#include <QList>
#include <QSize>

#include <functional>

class PageHost;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;

/// What a kind's edit dialog is: its caption and size, the endpoints it writes to and the
/// order of its add request. The set request is the identifier line followed by the same lines.
struct MasterDialogDesc
{
    QString caption; ///< the add caption, kept when an existing record is edited
    QSize clientSize;
    QString addEndpoint;  ///< "addSupplier.do?"
    QString setEndpoint;  ///< "setSupplier.do?"
    QString idKey;        ///< "supplierId"
    QStringList addLines; ///< keys in wire order, "enterpriseId" and "valid" included
};

/// One labelled box of a dialog row.
struct MasterBox
{
    QString label;
    QString objectName; ///< Edit_Name, DBMemoEh_Comment, …
    QString key;        ///< the request key it feeds
};

/// The shared edit dialog of master records: boxes laid out in rows, "确定" that trims, checks
/// the mandatory values in order, posts the add or set request and closes only on success.
/// A kind describes its rows and checks; the product and payment account dialogs add their
/// own boxes and pictures on top.
class MasterEditDialog : public TFmodelAdd
{
    Q_OBJECT
public:
    MasterEditDialog(PageHost &host, MasterDialogDesc desc, QWidget *parent);

    /// Shows the dialog modally for a new record (identifier 0, boxes empty).
    bool runAdd();
    /// Shows the dialog filled with `values` (by request key); identifier 0 stores a new record.
    bool runUpdate(int id, const MasterValues &values, int valid);

    int recordId() const { return m_id; }
    /// The box that feeds a request key, or nullptr.
    QWidget *box(const QString &key) const { return m_boxes.value(key); }

protected:
    /// Lays out rows of labelled boxes; a one-box row spans the dialog's width, a "备注" box is a
    /// multi-line text. Returns nothing: the boxes are reached with box() and the Edit_ names.
    void addRows(const QList<QList<MasterBox>> &rows);
    /// Registers a box built by the kind (search box, price box) under its request key, at the
    /// next free row or at the given grid cell.
    void addLabelled(const QString &label, QWidget *box, int row, int column, int span = 1);
    QGridLayout *grid() const { return m_grid; }
    int nextRow() const { return m_nextRow; }
    void setNextRow(int row) { m_nextRow = row; }

    /// A box that must hold a number when "确定" is pressed; otherwise the conversion message
    /// names the box's label and the box takes the focus. Checked before any other check.
    void requireNumber(const QString &key, const QString &label);
    /// A check of "确定": when `missing` holds for the values, `message` is shown and `focus`
    /// takes the focus. Checks run in the order they were added.
    void addCheck(std::function<bool(const MasterValues &)> missing, const QString &message, QWidget *focus);
    /// Shorthand: the key's trimmed text is empty.
    void requireText(const QString &key, const QString &message);
    void setFirstFocus(QWidget *box) { m_firstFocus = box; }
    /// Where the focus goes after the service refused the record.
    void setFailureFocus(QWidget *box) { m_failureFocus = box; }

    /// The values "确定" sends: the trimmed text of every registered text box. Kinds add their
    /// held values; a conversion failure throws ServiceError and stops the save.
    virtual MasterValues collectValues() const;
    /// Puts the values into their boxes (bUpdata).
    virtual void fillValues(const MasterValues &values);

    /// Runs just before the dialog is shown, after the boxes are filled (pictures are fetched here).
    virtual void beforeShow() {}
    void showEvent(QShowEvent *event) override;

    /// What the operator sees and could change: the raw text of every box and the "停用" tick.
    /// Kinds add what they hold besides (a chosen type or supplier).
    virtual MasterValues shownState() const;
    bool hasChanges() const override;
    /// Runs first in "确定": text typed into a search box and not yet settled is looked up
    /// now, so the save sees what the operator meant.
    virtual void settleSearches() {}
    /// Runs after every check passed, just before the request. False stops the save; the kind
    /// has then told the operator why and put the focus where it belongs.
    virtual bool confirmSave(const MasterValues &values)
    {
        Q_UNUSED(values);
        return true;
    }

    PageHost &m_host;

private:
    void save();
    bool run();

    struct Check
    {
        std::function<bool(const MasterValues &)> missing;
        QString message;
        QWidget *focus;
    };

    MasterDialogDesc m_desc;
    QGridLayout *m_grid;
    int m_nextRow = 0;
    int m_id = 0;
    QHash<QString, QWidget *> m_boxes;
    QList<Check> m_checks;
    QList<QPair<QString, QString>> m_numbers; // key, label
    MasterValues m_shownAtStart;
    QWidget *m_firstFocus = nullptr;
    QWidget *m_failureFocus = nullptr;
};

/// The most characters the service keeps for a request key's text.
int masterTextLimit(const QString &key);

/// Text of a registered box: QLineEdit, QPlainTextEdit or SearchBox.
QString masterBoxText(const QWidget *box);
void setMasterBoxText(QWidget *box, const QString &text);
