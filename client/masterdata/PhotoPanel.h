#pragma once

#include <QFrame>

class QLabel;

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
