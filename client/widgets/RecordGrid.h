#pragma once

#include "tables/FieldKinds.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QTableView;
class QDialog;

/// The one grid bound to a RecordTable. Pages configure it (columns, titles, captions,
/// footer, tints, editing) and never subclass it. Sorting is local: title clicks reorder the
/// table's rows in memory and never send a request.
class RecordGrid : public QWidget
{
    Q_OBJECT

public:
    /// Even-row tint: light grey for lists, pickers and reports; cream for bill lines.
    enum class Tint { Grey, Cream };

    /// One column of the page's column list, bound to a table field by name. Built in one
    /// expression: Column("应收付金额").titled("金额").summed()
    struct Column
    {
        Column(QString fieldName = QString()) : field(std::move(fieldName)) {}
        Column &titled(const QString &text) { title = text; return *this; }
        Column &sized(int pixels) { width = pixels; return *this; }
        Column &hide() { isHidden = true; return *this; }
        Column &coded(const QList<QPair<QString, QString>> &list) { captions = list; return *this; }
        Column &summed() { footerSum = true; return *this; }
        Column &footer(const QString &text) { footerText = text; return *this; }
        Column &locked() { isReadOnly = true; return *this; }
        Column &alignedRight() { rightAligned = true; return *this; }
        /// Shows the values as this kind instead of the one the field's name gives.
        Column &shownAs(FieldKind k) { kind = k; return *this; }

        QString field;
        QString title;                            ///< empty: the field name
        int width = 0;                            ///< pixels; 0 keeps the default
        bool isHidden = false;
        QList<QPair<QString, QString>> captions; ///< code -> caption shown; the field keeps the code
        bool footerSum = false;                   ///< the footer shows the column's sum
        QString footerText;                       ///< a fixed footer text ("合计")
        bool isReadOnly = false;                  ///< not editable in an editable grid
        bool rightAligned = false;                ///< cells and footer aligned right (besides numbers)
        std::optional<FieldKind> kind;            ///< empty: fieldKind() of the field's name
    };

    /// Where the grid keeps the widths the operator sets: `load` gives them by field name,
    /// `save` keeps them (an empty map forgets them).
    struct WidthMemory
    {
        std::function<QHash<QString, int>()> load;
        std::function<void(const QHash<QString, int> &)> save;
    };

    explicit RecordGrid(QWidget *parent = nullptr);
    ~RecordGrid() override;

    /// Binds the table (not owned; the page owns it and outlives the grid's use of it).
    void setTable(RecordTable *table);
    RecordTable *table() const { return m_table; }

    /// The columns in the page's order; fields not listed are hidden.
    void setColumns(const QList<Column> &columns);
    void setTitle(const QString &field, const QString &title);
    void setColumnHidden(const QString &field, bool hidden);
    void setColumnWidth(const QString &field, int pixels);
    int columnWidth(const QString &field) const;
    void setCaptions(const QString &field, const QList<QPair<QString, QString>> &captions);
    void setFooterSum(const QString &field);
    void setFooterText(const QString &field, const QString &text);
    /// What the footer shows under the field (empty when nothing).
    QString footerText(const QString &field) const;

    void setTint(Tint tint);
    /// In-place editing (bill lines); otherwise read-only.
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    /// Whole-row selection (pickers, reports).
    void setRowSelect(bool rowSelect);
    /// Draws rows whose Valid field is "1" (disabled records) in red.
    void setRedWhenDisabled(bool red);
    /// A row's own background (warning colours); an invalid colour leaves the usual tint.
    void setRowBackground(std::function<QColor(int row)> colour);
    void setSortEnabled(bool enabled) { m_sortEnabled = enabled; }
    /// Draws the field's title red and bold: the columns the operator reads first.
    void setTitleEmphasis(const QString &field);

    /// A click on a field's title: sort by it alone (again: reverse), or with addKey (Ctrl+click)
    /// add it as the next key (again: reverse that key).
    void clickTitle(const QString &field, bool addKey);
    QList<RecordTable::SortKey> sortKeys() const { return m_sortKeys; }
    /// The title as shown, with its sort marker.
    QString shownTitle(const QString &field) const;
    /// The text a cell shows (the caption for a code column).
    QString shownText(int row, const QString &field) const;
    /// The cell's text colour and background as drawn.
    QColor textColor(int row) const;
    QColor background(int row) const;

    /// How the column shows its values: numbers of every kind right-aligned, money with two to
    /// four decimals, prices with at least two; cells and footer alike.
    FieldKind columnKind(const QString &field) const;

    /// Restores the widths the memory kept and keeps every width the operator sets from now
    /// on by dragging (or double-clicking) a title's edge. The widths the grid has before that
    /// are its defaults.
    void rememberWidths(WidthMemory memory);
    /// "恢复默认列宽" (the titles' context menu): the page's own widths again, nothing kept.
    void restoreDefaultWidths();
    /// The titles' context menu command "恢复默认列宽".
    QAction *restoreWidthsAction() const { return m_restoreWidths; }

    /// Fits every visible column (or one) to its content, as pickers do after a refill; a
    /// column the operator sized keeps the width given.
    void fitColumns();
    void fitColumn(const QString &field);

    /// Finds the next cell whose shown text contains the text (any case), after the current
    /// cell, wrapping once; makes it current. Shows "找不到“…”" when there is none.
    bool findNext(const QString &text);
    /// Opens the find dialog (also Ctrl+F).
    void showFind();

    QTableView *view() const { return m_view; }

signals:
    /// Double click or Enter on a row (pickers choose with it).
    void rowActivated(int row);
    /// Double click on a row only: the row actions of read-only lists, where Enter opens
    /// nothing.
    void rowDoubleClicked(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Model;
    class Footer;
    friend class Model;
    friend class Footer;

    int field(const QString &name) const;
    void applyColumns();
    void updateFooter();
    /// Fits a column to its cells, its title and its footer text.
    void fitToContents(int field);
    void syncCurrentFromTable(int row);
    void resetSort();
    void keepDefaultWidths();
    void noteOperatorWidth(int logical);

    RecordTable *m_table = nullptr;
    Model *m_model = nullptr;
    QTableView *m_view = nullptr;
    Footer *m_footer = nullptr;
    QPointer<QDialog> m_findDialog;

    QList<Column> m_columns;
    QHash<int, QString> m_titles;
    QHash<int, QHash<QString, QString>> m_captions;
    QHash<int, QString> m_footerFixed;
    QSet<int> m_footerSums;
    QHash<int, QString> m_footerValues;
    QSet<int> m_readOnly;
    QSet<int> m_rightAligned;
    QSet<int> m_emphasizedTitles;
    QHash<int, FieldKind> m_kinds;
    WidthMemory m_widthMemory;
    QHash<int, int> m_defaultWidths; // before the operator's first change
    QSet<int> m_operatorWidths;      // columns the operator sized
    bool m_titlePressed = false;
    QAction *m_restoreWidths = nullptr;
    QList<RecordTable::SortKey> m_sortKeys;
    Tint m_tint = Tint::Grey;
    bool m_editable = false;
    bool m_redWhenDisabled = false;
    std::function<QColor(int)> m_rowBackground;
    bool m_sortEnabled = true;
    bool m_syncing = false;
};

/// Refills a page's table (see refillTable) and shows a failure reply's message in a message
/// box. With a grid (pickers), fits its columns and gives it the focus. A transport failure
/// throws ServiceError for the caller's guard.
RefillResult refillShown(QWidget *parent, const ServiceClient &client, RecordTable &table,
                         const RefillRequest &request, RecordGrid *fitGrid = nullptr);
