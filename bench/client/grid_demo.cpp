// Shows a RecordGrid filled from the recording stub service: a statement-like list with code
// captions, a footer with "合计" and sums, sorted by party (pinyin) then amount.
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "widgets/RecordGrid.h"

#include "StubService.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    StubService stub;
    const QStringList parties = {QStringLiteral("张记五金"), QStringLiteral("阿里供应链"), QStringLiteral("北方建材"),
                                 QStringLiteral("东方日用"), QStringLiteral("恒达贸易")};
    QJsonArray rows;
    // Party index is (i * 7) % 5, so i = 3 picks the second party. Money is (i * 137 % 1000) / 4.0
    // + 0.33, so i = 3 gives 411 / 4 + 0.33 = 103.08. Valid is "1" for i = 4, 13 and 22.
    for (int i = 0; i < 24; ++i) {
        rows.append(QJsonObject{
            {"billId", i + 1},
            {"billNum", QStringLiteral("FK2026121%1%2").arg(i % 10).arg(1000 + i * 37)},
            {"billType", QString::number(5 + i % 4)},
            {"partyName", parties[(i * 7) % parties.size()]},
            {"money", (i * 137 % 1000) / 4.0 + 0.33},
            {"comment", i % 5 == 0 ? QStringLiteral("月结") : QString()},
            {"valid", i % 9 == 4 ? "1" : "0"},
        });
    }
    // getAllBill.do on the stub now returns these 24 rows. The refill below asks that endpoint.
    stub.reply("getAllBill.do", StubReply::ok(rows));

    // These field names are the targets of request.mapping and the names setColumns refers to.
    RecordTable table({{"billId", 100}, {QStringLiteral("单据编号"), 200}, {QStringLiteral("单据类型"), 100},
                       {QStringLiteral("单位名称"), 200}, {QStringLiteral("应收付金额"), 200},
                       {QStringLiteral("备注"), 255}, {"Valid", 100}});
    RecordGrid grid;
    grid.setWindowTitle(QStringLiteral("砾桥账房 | RecordGrid"));
    grid.setTable(&table);
    using Column = RecordGrid::Column;
    // billId is loaded but hidden. The Valid field has no column of its own.
    grid.setColumns({
        Column("billId").hide(),
        Column(QStringLiteral("单据编号")).sized(170).footer(QStringLiteral("合计")),
        Column(QStringLiteral("单据类型")).sized(90).coded({{"5", QStringLiteral("付款单")},
                                                            {"6", QStringLiteral("收款单")},
                                                            {"7", QStringLiteral("其他付款")},
                                                            {"8", QStringLiteral("其他收款")}}),
        Column(QStringLiteral("单位名称")).sized(140),
        Column(QStringLiteral("应收付金额")).sized(120).summed().alignedRight(),
        Column(QStringLiteral("备注")).sized(120),
    });
    grid.setRedWhenDisabled(true);

    RefillRequest request;
    request.endpoint = QStringLiteral("getAllBill.do");
    request.lines = {QStringLiteral("enterpriseId=1"), QStringLiteral("pageSize=0")};
    // Keys are JSON field names in the reply and values are the table fields they fill.
    request.mapping = {{"billId", "billId"},
                       {"billNum", QStringLiteral("单据编号")},
                       {"billType", QStringLiteral("单据类型")},
                       {"partyName", QStringLiteral("单位名称")},
                       {"money", QStringLiteral("应收付金额")},
                       {"comment", QStringLiteral("备注")},
                       {"valid", "Valid"}};
    ServiceClient client(stub.baseUrl());
    refillShown(&grid, client, table, request);
    // The clicks run in header order, party first and then amount. Changing their order changes
    // the resulting sort.
    grid.clickTitle(QStringLiteral("单位名称"), false);
    grid.clickTitle(QStringLiteral("应收付金额"), true);
    grid.clickTitle(QStringLiteral("应收付金额"), true);
    grid.resize(720, 560);
    grid.show();
    grid.view()->scrollToTop();
    // Runs after show and scrollToTop, so the grid is already laid out when the current row moves.
    table.setCurrentRow(3);
    // "--quit-after [ms]" ends the demo by itself, after 3000 ms when no value follows. A
    // non-numeric value becomes 0 and quits on the first pass of the event loop.
    if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("--quit-after"))
        QTimer::singleShot(argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3000, &app, &QApplication::quit);
    return app.exec();
}
