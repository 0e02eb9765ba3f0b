#pragma once

#include "labels/LabelLayout.h"

#include <QDialog>

class PageHost;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

/// "打印标签": the lines to label with a count each (editable), the layout and, on a sheet, the
/// start position; print preview and "导出PDF". The layout and start are kept per shop.
class LabelPrintDialog : public QDialog
{
    Q_OBJECT
public:
    LabelPrintDialog(PageHost &host, const QList<LabelLine> &lines, QWidget *parent = nullptr);

    /// Opens the dialog modally; nothing happens for no lines.
    static void bShowPrint(PageHost &host, const QList<LabelLine> &lines, QWidget *parent = nullptr);

    /// The labels as they would print now: the lines in order, each with its count.
    QList<LabelItem> labels() const;
    const LabelLayout &layout() const;
    int startPosition() const;
    /// Writes the labels to a PDF file; throws ServiceError when it cannot be written.
    void writePdf(const QString &path);

    QComboBox *ComboBox_layout;
    QSpinBox *SpinEdit_start;
    QTableWidget *Grid_lines;
    QPushButton *BitBtn_preview;
    QPushButton *BitBtn_pdf;
    QPushButton *BitBtn_close;

private:
    void preview();
    void exportPdf();
    void layoutChosen();
    void remember();

    PageHost &m_host;
    QList<LabelLine> m_lines;
};
