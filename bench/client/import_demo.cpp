// A small demo for the README screenshot: the bulk import window after importing a workbook with
// new products, a duplicate and a number that exists under another name, against the real
// service. Writes the window to the PNG given as the first argument.
#include "LiveServer.h"

#include "UiHelpers.h"
#include "bills/U_addProductList.h"
#include "excel/Workbook.h"

#include <QApplication>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the picture goes to import-window.png in the working directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("import-window.png");
    LiveHost host;
    // The shop line is reused by every seeding call below.
    const QString shop = host.shopLine();
    host.add(QStringLiteral("addSupplier.do"), {shop, "supplierNum=S1", "supplierName=杭州茶叶批发部"});
    const QJsonArray types = host.list(QStringLiteral("getAllProductType.do"), {shop, "data=", "isValid=0", "pageSize=0"});
    // Takes the first product type the service lists, so at least one type must exist in a fresh
    // shop.
    const QString type = QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
    // The shop is seeded with CY004 and CY006 before the import. The workbook repeats CY004 under
    // the same name and CY006 under a different one.
    host.add(QStringLiteral("addProduct.do"), {shop, "productNum=CY004", "productName=西湖龙井250g", type, "supplierId=0"});
    host.add(QStringLiteral("addProduct.do"), {shop, "productNum=CY006", "productName=茉莉花茶", type, "supplierId=0"});

    // Eleven fields per row. The three template columns with no field here are written as empty
    // cells. Some rows carry text in a number column ("abc"), a fractional or negative number, an
    // empty type, number or name.
    const struct
    {
        const char *num, *name, *type, *barcode, *supplier, *standard, *unit, *sale, *buy, *quantity, *cost;
    } rows[] = {
        {"CY001", "明前碧螺春", "绿茶", "6901234500017", "杭州茶叶批发部", "250g", "罐", "168", "120", "10", "118"},
        {"CY002", "安溪铁观音", "乌龙茶", "6901234500024", "杭州茶叶批发部", "500g", "盒", "98", "65", "12", "64"},
        {"CY003", "正山小种", "红茶", "6901234500031", "福建武夷茶厂", "200g", "盒", "128", "abc", "6", "80"},
        {"CY004", "西湖龙井250g", "绿茶", "6901234500048", "杭州茶叶批发部", "250g", "罐", "268", "190", "5", "188"},
        {"CY005", "普洱熟茶饼", "", "6901234500055", "云南普洱茶业", "357g", "饼", "158", "96", "0.5", "95"},
        {"CY006", "茉莉花茶特级", "花茶", "6901234500062", "福建武夷茶厂", "250g", "袋", "45", "28", "20", "-2"},
        {"", "白毫银针", "白茶", "6901234500079", "福建武夷茶厂", "100g", "盒", "188", "130", "4", "128"},
        {"CY008", "", "绿茶", "", "杭州茶叶批发部", "", "包", "", "", "", ""},
        {"CY009", "冻顶乌龙", "乌龙茶", "6901234500093", "台湾茶行", "300g", "罐", "138", "88", "8", "86"},
    };
    excel::OutTable table;
    table.titles = TFaddProductList::templateTitles();
    for (const auto &r : rows)
        table.rows.append({excel::OutCell(QString::fromUtf8(r.num)), excel::OutCell(QString::fromUtf8(r.name)),
                           excel::OutCell(QString::fromUtf8(r.type)), excel::OutCell(QString::fromUtf8(r.barcode)),
                           excel::OutCell(QString::fromUtf8(r.supplier)), excel::OutCell(QString::fromUtf8(r.standard)),
                           excel::OutCell(), excel::OutCell(QString::fromUtf8(r.unit)),
                           excel::OutCell(QString::fromUtf8(r.sale)), excel::OutCell(QString::fromUtf8(r.buy)),
                           excel::OutCell(), excel::OutCell(), excel::OutCell(QString::fromUtf8(r.quantity)),
                           excel::OutCell(QString::fromUtf8(r.cost))});
    QTemporaryDir dir;
    // The workbook lives in a temporary directory that is removed when main returns.
    const QString path = dir.filePath(QStringLiteral("供应商价目表.xlsx"));
    excel::writeTable(path, table);
    // Replaces the file dialog so the import button opens this path directly. The lambda holds
    // path by reference, which stays valid while main runs.
    TFaddProductList::setFileChooser([&path](QWidget *, TFaddProductList::FileDialog, const QString &, const QString &) {
        return path;
    });

    TFaddProductList window(host, nullptr);
    window.show();
    {
        MessageRecorder messages; // the closing count goes to the status line too
        window.BitBtn_import->click();
    }
    // The grab waits 500 ms on the event loop, so the window is painted with its results before it
    // is saved and the application quits.
    QTimer::singleShot(500, &window, [&] {
        window.grab().save(out);
        app.quit();
    });
    return app.exec();
}
