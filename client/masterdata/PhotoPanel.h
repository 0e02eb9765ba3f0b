#pragma once

#include <QFrame>
#include <QString>

class PageHost;
class QLabel;
class QPushButton;

/// A picture area: a sunken panel whose caption ("无图片", "没有图片") shows while no picture
/// is drawn over it, and the picture `Image1` on top.
class PhotoPanel : public QFrame
{
    Q_OBJECT
public:
    enum class Fit
    {
        Stretch,
        NaturalTopLeft
    };

    PhotoPanel(const QString &emptyCaption, QSize size, Fit fit, QWidget *parent = nullptr);

    /// Draws the picture from the image file bytes; false (and cleared) when they hold none.
    bool setPicture(const QByteArray &imageFile);
    void clear();
    bool hasPicture() const;

    QLabel *Image1;

private:
    QLabel *m_caption;
    Fit m_fit;
};

/// A picture the owner sets: a picture area with "选择图片…" and "清除图片". A chosen PNG or
/// JPEG file is stored by the service, and the name it answers is what the record keeps.
class PictureField : public QWidget
{
    Q_OBJECT
public:
    /// The buttons go below the area (Qt::Vertical) or to its right (Qt::Horizontal).
    PictureField(PageHost &host, PhotoPanel *panel, Qt::Orientation buttons, QWidget *parent = nullptr);

    /// The stored picture's name; empty when there is none.
    QString pictureName() const { return m_name; }
    /// Holds a stored name and shows its picture. A picture that cannot be fetched is reported,
    /// and the area shows its empty caption.
    void setPictureName(const QString &name);

    PhotoPanel *panel() const { return m_panel; }
    QPushButton *BitBtn_choosePicture;
    QPushButton *BitBtn_clearPicture;

    /// The largest file the service stores.
    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;

signals:
    void pictureChanged();

private:
    void choose();
    void clearPicture();

    PageHost &m_host;
    PhotoPanel *m_panel;
    QString m_name;
};

/// Sends a picture file to the service (uploadPicture.do) and returns the name it is stored
/// under. A file too large or unreadable, or a refusal, is told in a message box and gives
/// empty text; a transport failure throws ServiceError.
QString uploadPicture(PageHost &host, const QString &path, QWidget *parent);
