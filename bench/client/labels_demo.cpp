// A small demo for the guide's pictures of labels, against the real service: a few products with
// Chinese names (an EAN-13, an in-shop code, an EAN-8 and a Code 128), "打印标签" on the product
// list, one 50×30 label written to <folder>/label.pdf, then the print preview of an A4 sheet left
// open on screen for a screenshot. Not part of the product.
#include "LiveServer.h"

#include "UiHelpers.h"
#include "masterdata/U_product.h"
#include "widgets/LabelPrintDialog.h"
#include "widgets/RecordGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    LiveHost host;
    MessageRecorder messages;
    const QString shop = host.shopLine();
    const QJsonArray types =
        host.list(QStringLiteral("getAllProductType.do"), {shop, "data=", "isValid=0", "pageSize=0"});
    const QString type = QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
    const struct
    {
        const char *num, *name, *standard, *price, *barcode;
    } products[] = {
        {"SP001", "散装五香花生米", "500g", "12.5", "2000000000015"},
        {"SP002", "农夫山泉饮用天然水", "550ml", "2", "6921168509256"},
        {"SP003", "云南小粒咖啡豆", "250g", "68", "96385074"},
        {"SP004", "意大利特级初榨橄榄油（进口）", "1L", "139", "IT-8004-OLIO"},
    };
    for (const auto &p : products) {
        const ServiceReply reply = ServiceReply::parse(host.service().PostForm(
            QStringLiteral("addProduct.do"),
            {shop, QStringLiteral("productNum=") + QString::fromUtf8(p.num),
             QStringLiteral("productName=") + QString::fromUtf8(p.name), type, "supplierId=0",
             QStringLiteral("salePrice=") + QString::fromUtf8(p.price),
             QStringLiteral("standard=") + QString::fromUtf8(p.standard),
             QStringLiteral("barcode=") + QString::fromUtf8(p.barcode)}));
        if (!reply.ok()) {
            std::fprintf(stderr, "%s: %s\n", p.num, qPrintable(reply.dataText));
            return 1;
        }
    }

    TFproduct::bShowForm(host);
    auto *list = qobject_cast<TFproduct *>(host.lastPage());
    list->DBGridEh1->view()->selectAll();
    QTimer::singleShot(300, [&] {
        auto *dialog = qobject_cast<LabelPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            std::fprintf(stderr, "the label dialog did not open\n");
            app.exit(1);
            return;
        }
        // One 50×30 label of the first product, for the picture of a label.
        auto copies = [dialog](int row) {
            return static_cast<QSpinBox *>(dialog->Grid_lines->cellWidget(row, 4));
        };
        for (int row = 0; row < dialog->Grid_lines->rowCount(); ++row)
            copies(row)->setValue(row == 0 ? 1 : 0);
        dialog->ComboBox_layout->setCurrentIndex(dialog->ComboBox_layout->findData(QStringLiteral("50x30")));
        dialog->writePdf(QDir(folder).filePath(QStringLiteral("label.pdf")));

        // The preview of an A4 sheet: three of each, the first two labels of the sheet used.
        for (int row = 0; row < dialog->Grid_lines->rowCount(); ++row)
            copies(row)->setValue(3);
        dialog->ComboBox_layout->setCurrentIndex(dialog->ComboBox_layout->findData(QStringLiteral("a4-3x8")));
        dialog->SpinEdit_start->setValue(3);
        dialog->move(20, 20);
        QTimer::singleShot(300, [] {
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
                preview->setGeometry(120, 40, 1000, 820);
                std::fprintf(stderr, "preview open\n");
            }
        });
        dialog->BitBtn_preview->click();
    });
    list->BitBtn_labels->click();
    return 0;
}
