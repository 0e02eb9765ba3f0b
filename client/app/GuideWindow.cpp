/*
 * Shows the Markdown user guide in a standalone window and keeps it readable as the window changes
 * size. The constructor loads the file, lets unbreakable lines wrap and watches the viewport. Each
 * viewport resize queues one fitPictures pass, which shrinks wide pictures to the text width and
 * then returns to the block recorded in m_anchor. Scrolling by the scroll bar and showSection both
 * update m_anchor. The static helpers find the guide file and map a page's class to the section
 * title showSection expects.
 */
#include "app/GuideWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

GuideWindow::GuideWindow(const QString &guideFile, QWidget *parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("GuideWindow"));
    setWindowTitle(QStringLiteral("砾桥账房 使用说明"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser->setObjectName(QStringLiteral("GuideText"));
    m_browser->setOpenExternalLinks(true);
    // Pictures are named relative to the guide's folder.
    m_browser->setSearchPaths({QFileInfo(guideFile).absolutePath()});
    // The search path is set first, so picture names relative to the guide resolve while setSource
    // loads it.
    m_browser->setSource(QUrl::fromLocalFile(guideFile), QTextDocument::MarkdownResource);
    // Long command lines wrap at the window's edge like the text (copying still gives one line).
    QTextCursor cursor(m_browser->document());
    // Each block whose format forbids line breaks gets a copy of that format with the flag
    // cleared, set through a cursor placed in the block; the characters are untouched.
    for (QTextBlock block = m_browser->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().nonBreakableLines())
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setNonBreakableLines(false);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // The viewport's resizes, not the window's, reach eventFilter, since the viewport's width is
    // what the text wraps to.
    m_browser->viewport()->installEventFilter(this);
    // What the reader scrolled to stays at the top when the window is resized.
    connect(m_browser->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        // actionTriggered comes before the scroll bar's value changes, so the block at the
        // viewport's top-left corner is read one event-loop turn later.
        QTimer::singleShot(0, this, [this] { m_anchor = m_browser->cursorForPosition(QPoint(0, 0)).block().position(); });
    });
    resize(960, 720);
}

bool GuideWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The pictures follow the text's width once the browser has laid the text out anew.
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize && !m_fitQueued) {
        m_fitQueued = true;
        // m_fitQueued folds a burst of resize events into one pass per event-loop turn.
        QTimer::singleShot(0, this, [this] {
            m_fitQueued = false;
            fitPictures();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void GuideWindow::fitPictures()
{
    QTextDocument *document = m_browser->document();
    // Usable width is the viewport width less the document margin and 4 more pixels: a 900 px
    // viewport with a 4 px margin leaves 892.
    const int width = m_browser->viewport()->width() - int(document->documentMargin()) - 4;
    // The new sizes are gathered first: changing a format while walking the fragments would
    // split and merge the very fragments being walked.
    struct Change
    {
        int position, length;
        QTextImageFormat format;
    };
    QList<Change> changes;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A picture in a list item starts further right, after the item's indent.
        const QTextLayout *layout = block.layout();
        // The block's left edge plus its first line's x offset; a list item starting at 40 leaves
        // 852 of the 892.
        const qreal start = document->documentLayout()->blockBoundingRect(block).left() +
                            (layout && layout->lineCount() > 0 ? layout->lineAt(0).x() : 0);
        const int room = width - int(start);
        if (room <= 0)
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            // The picture is looked up by its format name and may be stored as a QImage or a
            // QPixmap; one with an empty size is skipped below.
            const QVariant picture = document->resource(QTextDocument::ImageResource, QUrl(format.name()));
            const QSize natural = picture.canConvert<QImage>() ? picture.value<QImage>().size()
                                                                : picture.value<QPixmap>().size();
            if (natural.isEmpty())
                continue;
            const int shown = std::min(natural.width(), room);
            // A picture already at the target width is left alone, so repeated passes add no
            // changes and cause no new layout.
            if (qFuzzyCompare(format.width(), double(shown)))
                continue;
            format.setWidth(shown);
            // Height scales with width: a 1200×600 picture in 800 of room becomes 800×400, while a
            // 500-wide one stays 500 wide.
            format.setHeight(double(natural.height()) * shown / natural.width());
            changes.append({fragment.position(), fragment.length(), format});
        }
    }
    QTextCursor cursor(document);
    for (const Change &change : changes) {
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    // The text above has reflowed and the pictures changed height: back to the reader's place.
    if (m_anchor > 0)
        scrollTo(document->findBlock(m_anchor));
}

void GuideWindow::scrollTo(const QTextBlock &block)
{
    m_browser->setTextCursor(QTextCursor(block));
    // The block at the top of the window, not just somewhere in view.
    m_browser->verticalScrollBar()->setValue(m_browser->verticalScrollBar()->maximum());
    // With the view scrolled to the bottom first, ensureCursorVisible scrolls up only until the
    // cursor's line shows, leaving it at the top edge; blocks near the end of the document cannot
    // rise that far.
    m_browser->ensureCursorVisible();
}

bool GuideWindow::showSection(const QString &title)
{
    // Leading digits, dots and the blanks after them are dropped, so a heading "3.2 采购" matches
    // the title "采购".
    static const QRegularExpression number(QStringLiteral("^[0-9.]+\\s*"));
    for (QTextBlock block = m_browser->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0)
            continue;
        if (block.text().trimmed().remove(number) != title)
            continue;
        // The matched block becomes the anchor, so later picture fits come back to it.
        m_anchor = block.position();
        scrollTo(block);
        return true;
    }
    return false;
}

QStringList GuideWindow::candidates()
{
    const QDir program(QCoreApplication::applicationDirPath());
    // ZF_SOURCE_DIR is a build-time string literal joined to the relative path; the installed path
    // is listed first, so it is found first.
    return {program.absoluteFilePath(QStringLiteral("../share/doc/zhangfang/guide.md")),
            QStringLiteral(ZF_SOURCE_DIR "/docs/guide.md")};
}

QString GuideWindow::findGuide()
{
    for (const QString &path : candidates())
        if (QFileInfo::exists(path))
            return QDir::cleanPath(path);
    return QString();
}

QString GuideWindow::sectionFor(const QWidget *page)
{
    // Keyed by the class name metaObject reports, not by object names; several pages share one
    // section.
    static const QHash<QString, QString> sections = {
        {QStringLiteral("TFproduct"), QStringLiteral("商品与资料")},
        {QStringLiteral("TFproducttype"), QStringLiteral("商品与资料")},
        {QStringLiteral("TFsupplier"), QStringLiteral("商品与资料")},
        {QStringLiteral("TFcustomer"), QStringLiteral("商品与资料")},
        {QStringLiteral("TFwarehouse"), QStringLiteral("商品与资料")},
        {QStringLiteral("TFpaytype"), QStringLiteral("商品与资料")},
        {QStringLiteral("TFbillPurchase"), QStringLiteral("采购")},
        {QStringLiteral("TFbillSale"), QStringLiteral("销售（扫码枪）")},
        {QStringLiteral("TFgetAllBill"), QStringLiteral("收付款")},
        {QStringLiteral("TFgetBillByPartyType"), QStringLiteral("收付款")},
        {QStringLiteral("TFstock"), QStringLiteral("库存与报表")},
        {QStringLiteral("TFgetProductChangeList"), QStringLiteral("库存与报表")},
        {QStringLiteral("TFgetAllPurchase"), QStringLiteral("库存与报表")},
        {QStringLiteral("TFgetAllSale"), QStringLiteral("库存与报表")},
        {QStringLiteral("TFgetAllStockRecord"), QStringLiteral("库存与报表")},
        {QStringLiteral("TFaddProductList"), QStringLiteral("批量导入商品")},
        {QStringLiteral("TFstocktaking"), QStringLiteral("库存盘点")},
    };
    // Walks from the widget up through its parents, so the page itself or any widget inside it
    // finds the page's section; the first listed class met wins.
    for (const QObject *object = page; object; object = object->parent()) {
        const auto found = sections.constFind(QString::fromLatin1(object->metaObject()->className()));
        if (found != sections.constEnd())
            return *found;
    }
    return QString();
}
