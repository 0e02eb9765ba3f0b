#pragma once

#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QWidget>

class QTextBrowser;

/// The user guide (guide.md and its pictures) in a window of the client, opened from
/// 帮助 → 使用说明 or F1 at the section about the page in use.
class GuideWindow : public QWidget
{
    Q_OBJECT
public:
    explicit GuideWindow(const QString &guideFile, QWidget *parent = nullptr);

    /// Scrolls to the first heading whose title (its number left out) is `title`; false when
    /// the guide has no such heading.
    bool showSection(const QString &title);
    QTextBrowser *browser() const { return m_browser; }

    /// Where the guide is looked for: beside an installed program (../share/doc/zhangfang),
    /// then in the source tree the program was built from.
    static QStringList candidates();
    /// The first candidate that exists; empty when none does.
    static QString findGuide();
    /// The guide's section about a page, by the page's class; empty for pages it has none for.
    static QString sectionFor(const QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Shows each picture at most as wide as the text, keeping its proportions, so the guide
    /// reads without scrolling sideways; pictures narrower than that keep their own size.
    void fitPictures();
    /// Puts a block's first line at the top of the window.
    void scrollTo(const QTextBlock &block);

    QTextBrowser *m_browser;
    int m_anchor = 0; ///< position of the block kept at the top while the text reflows
    bool m_fitQueued = false;
};
