// Writes the program icon as PNG files of the hicolor theme sizes: OUTDIR/SIZExSIZE/zhangfang.png.
#include "app/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

// Takes exactly one argument, the output folder. It returns 2 on wrong usage, 1 when any PNG fails
// to save, and 0 otherwise.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTDIR\n");
        return 2;
    }
    // Lets the tool run without a display. It must be set before QGuiApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        out.mkpath(folder);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // The transparent fill keeps the parts the icon leaves unpainted see-through.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintAppIcon(painter, size);
        painter.end();
        if (!image.save(out.filePath(folder + QStringLiteral("/zhangfang.png"))))
            return 1;
    }
    return 0;
}
