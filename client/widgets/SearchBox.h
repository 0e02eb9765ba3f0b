#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

/// An edit box with a search button at its right. The button or Enter raises search();
/// focus leaving the box for another control raises exit().
class SearchBox : public QWidget
{
    Q_OBJECT
public:
    explicit SearchBox(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setPlaceholderText(const QString &text);
    void setReadOnly(bool readOnly);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

signals:
    void search();
    void exit();
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
};
