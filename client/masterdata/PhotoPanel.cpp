#include "masterdata/PhotoPanel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

PhotoPanel::PhotoPanel(const QString &emptyCaption, QSize size, Fit fit, QWidget *parent)
    : QFrame(parent), Image1(new QLabel(this)), m_caption(new QLabel(emptyCaption, this)), m_fit(fit)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFixedSize(size);
    m_caption->setObjectName(QStringLiteral("Caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setGeometry(0, 0, size.width(), size.height());
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(0, 0, size.width(), size.height());
    if (fit == Fit::Stretch)
        Image1->setScaledContents(true);
    clear();
}

bool PhotoPanel::setPicture(const QByteArray &imageFile)
{
    QImage image;
    if (imageFile.isEmpty() || !image.loadFromData(imageFile)) {
        clear();
        return false;
    }
    Image1->setPixmap(QPixmap::fromImage(image));
    Image1->show();
    m_caption->hide();
    return true;
}

void PhotoPanel::clear()
{
    Image1->clear();
    Image1->hide();
    m_caption->show();
}

bool PhotoPanel::hasPicture() const
{
    return Image1->isVisibleTo(this) && !Image1->pixmap().isNull();
}
