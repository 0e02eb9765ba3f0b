/*
 * Shows a picture over an empty caption in a fixed-size panel, and lets a record's picture be
 * chosen, uploaded and cleared. PhotoPanel stacks Image1 and the caption over the same rectangle
 * and shows one or the other. PictureField holds the stored name, fetches its picture through the
 * service into the panel, and emits pictureChanged after a choose or a clear. uploadPicture checks
 * the file size, sends the bytes as base64 and returns the stored name, which the field then
 * shows.
 */
#include "masterdata/PhotoPanel.h"

#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"

#include <QBoxLayout>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

PhotoPanel::PhotoPanel(const QString &emptyCaption, QSize size, Fit fit, QWidget *parent)
    : QFrame(parent), Image1(new QLabel(this)), m_caption(new QLabel(emptyCaption, this)), m_fit(fit)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFixedSize(size);
    m_caption->setObjectName(QStringLiteral("Caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    // Caption and picture both cover the whole panel; which one is seen depends on which is shown,
    // not on any layout.
    m_caption->setGeometry(0, 0, size.width(), size.height());
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(0, 0, size.width(), size.height());
    // Stretch scales the picture to the panel; otherwise it keeps its own size from the top-left
    // corner and is clipped by the label's bounds.
    if (fit == Fit::Stretch)
        Image1->setScaledContents(true);
    // Starts in the empty state, with the caption showing.
    clear();
}

bool PhotoPanel::setPicture(const QByteArray &imageFile)
{
    QImage image;
    // Empty bytes, or data that QImage cannot decode, leave the empty caption and return false.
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
    // isVisibleTo(this) reads the shown or hidden state relative to the panel, so the answer holds
    // even before the panel itself is on screen.
    return Image1->isVisibleTo(this) && !Image1->pixmap().isNull();
}

PictureField::PictureField(PageHost &host, PhotoPanel *panel, Qt::Orientation buttons, QWidget *parent)
    : QWidget(parent), m_host(host), m_panel(panel)
{
    BitBtn_choosePicture = new QPushButton(QStringLiteral("选择图片…"), this);
    BitBtn_choosePicture->setObjectName(QStringLiteral("BitBtn_choosePicture"));
    BitBtn_clearPicture = new QPushButton(QStringLiteral("清除图片"), this);
    BitBtn_clearPicture->setObjectName(QStringLiteral("BitBtn_clearPicture"));
    // Enabled only while a name is held; setPictureName keeps it in step.
    BitBtn_clearPicture->setEnabled(false);
    auto *layout = new QBoxLayout(buttons == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    // One button under the other: side by side they would not fit under a 150-pixel photo.
    auto *row = new QVBoxLayout;
    row->addWidget(BitBtn_choosePicture);
    row->addWidget(BitBtn_clearPicture);
    row->addStretch();
    layout->addLayout(row);
    connect(BitBtn_choosePicture, &QPushButton::clicked, this, [this] { guarded(this, [this] { choose(); }); });
    connect(BitBtn_clearPicture, &QPushButton::clicked, this, &PictureField::clearPicture);
}

void PictureField::setPictureName(const QString &name)
{
    m_name = name;
    BitBtn_clearPicture->setEnabled(!name.isEmpty());
    // Cleared before fetching, so a fetch that fails inside guarded leaves the empty caption
    // rather than the previous picture.
    m_panel->clear();
    if (!name.isEmpty())
        guarded(this, [this] { m_panel->setPicture(m_host.service().FetchImage(m_name)); });
}

void PictureField::choose()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择图片"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("图片文件 (*.png *.jpg *.jpeg);;所有文件 (*)"));
    // An empty path is a cancelled file dialog; an empty name means uploadPicture has already
    // shown its message.
    if (path.isEmpty())
        return;
    const QString name = uploadPicture(m_host, path, this);
    if (name.isEmpty())
        return;
    // Shown as the service gives it back, so the dialog shows what the record will show.
    setPictureName(name);
    emit pictureChanged();
}

void PictureField::clearPicture()
{
    // Only the held name is dropped; nothing is sent to the service here.
    setPictureName(QString());
    emit pictureChanged();
}

QString uploadPicture(PageHost &host, const QString &path, QWidget *parent)
{
    QFile file(path);
    const QString shownName = QFileInfo(path).fileName();
    // Refuses early on the size on disk, before any read.
    if (file.size() > PictureField::kMaxFileBytes) {
        Messages::warning(parent, QStringLiteral("图片“%1”超过2MB，请先缩小后再选择").arg(shownName));
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Messages::warning(parent, QStringLiteral("无法读取“%1”：%2").arg(shownName, file.errorString()));
        return QString();
    }
    // Reading one byte past the limit catches content longer than size() reported: with the
    // 2097152-byte limit, up to 2097153 bytes are read, and anything that long is refused.
    const QByteArray bytes = file.read(PictureField::kMaxFileBytes + 1);
    if (bytes.size() > PictureField::kMaxFileBytes) {
        Messages::warning(parent, QStringLiteral("图片“%1”超过2MB，请先缩小后再选择").arg(shownName));
        return QString();
    }
    const QString reply = host.service().PostForm(
        QStringLiteral("uploadPicture.do?"),
        {QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId),
         QStringLiteral("picture=") + QString::fromLatin1(bytes.toBase64())});
    // A refusal is shown in the DataAlone form; an accepted reply without a name throws
    // ServiceError, since the record would have nothing to keep.
    const ServiceReply answer = ServiceReply::parse(reply);
    if (!answer.ok()) {
        Messages::info(parent, answer.message(MessageForm::DataAlone));
        return QString();
    }
    if (answer.dataText.isEmpty())
        throw ServiceError(QStringLiteral("服务没有给出图片的名称"));
    return answer.dataText;
}
