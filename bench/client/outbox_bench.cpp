// The outbox: keeping a bill durably while the service is away, and sending a backlog to the
// local service once it is back.
#include "BenchMain.h"
#include "LiveServer.h"

#include "bills/BillCalls.h"
#include "outbox/Outbox.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A sale of `lines` lines as its page would keep it.
OutboxEntry saleEntry(const QString &number, int lines, const QString &productId = QStringLiteral("1"))
{
    // Builds the details text by hand with CRLF line breaks and two-space indents, putting a comma
    // before every object but the first. Two lines give "[\r\n  {…},\r\n  {…}\r\n]".
    QString details = QStringLiteral("[");
    for (int i = 0; i < lines; ++i)
        details += QStringLiteral("%1\r\n  {\r\n    \"productId\":\"%2\",\r\n    \"saleQuantity\":\"1\",\r\n"
                                  "    \"salePrice\":\"0\"\r\n  }")
                       .arg(i ? QStringLiteral(",") : QString(), productId);
    details += QStringLiteral("\r\n]");
    OutboxEntry e;
    // The endpoint keeps its trailing "?".
    e.endpoint = QStringLiteral("addSaleBill.do?");
    e.lines = {QStringLiteral("saleNum=") + number, QStringLiteral("saleDetails=") + details};
    e.number = number;
    e.kind = QStringLiteral("销售单");
    e.party = QStringLiteral("乙客户");
    e.payable = QStringLiteral("0");
    // The stored form holds the same lines as productId and quantity pairs, under page "sale".
    QJsonArray formLines;
    for (int i = 0; i < lines; ++i)
        formLines.append(QJsonObject{{QStringLiteral("productId"), productId}, {QStringLiteral("quantity"), QStringLiteral("1")}});
    e.form = QJsonObject{{QStringLiteral("page"), QStringLiteral("sale")}, {QStringLiteral("lines"), formLines}};
    return e;
}

// Target: at most 20 ms per bill, the durable write included.
void BM_QueueHundredLineBill(benchmark::State &state)
{
    // Each iteration adds one 100-line entry to an SQLite store in a temporary directory, numbered
    // XS1, XS2 and so on, so no number repeats.
    QTemporaryDir dir;
    OutboxStore store(dir.filePath(QStringLiteral("outbox.sqlite")));
    int n = 0;
    for (auto _ : state)
        store.add(saleEntry(QStringLiteral("XS%1").arg(++n), 100));
}
BENCHMARK(BM_QueueHundredLineBill)->Unit(benchmark::kMillisecond);

// Target: at least 100 bills a second to the local service.
void BM_SendThousandQueuedBills(benchmark::State &state)
{
    const int bills = int(state.range(0));
    for (auto _ : state) {
        // Every iteration starts a new shop and seeds a customer, a warehouse and a product.
        // firstId then fetches the ids the service gave them.
        LiveHost host;
        const QString shop = QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId);
        host.add(QStringLiteral("addCustomer.do"), {shop, "customerNum=C1", "customerName=乙客户"});
        host.add(QStringLiteral("addWarehouse.do"), {shop, "warehouseNum=W1", "warehouseName=一号仓"});
        // types[0] assumes the new shop lists at least one product type.
        const QJsonArray types = host.list(QStringLiteral("getAllProductType.do"), {shop, "data=", "isValid=0", "pageSize=0"});
        host.add(QStringLiteral("addProduct.do"),
                 {shop, "productNum=P1", "productName=螺丝",
                  QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt()), "supplierId=0",
                  "buyPrice=1", "salePrice=1"});
        const QString customer = host.firstId("getAllCustomer.do", "customerId");
        const QString warehouse = host.firstId("getAllWarehouse.do", "warehouseId");
        const QString product = host.firstId("getAllProduct.do", "productId");

        QTemporaryDir dir;
        Outbox outbox(dir.filePath(QStringLiteral("outbox.sqlite")), host.service());
        for (int i = 0; i < bills; ++i) {
            BillHeader h;
            h.number = QStringLiteral("XS%1").arg(i);
            h.date = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
            h.partyId = customer.toInt();
            h.type = QStringLiteral("1");
            h.warehouseId = warehouse.toInt();
            h.userId = host.login().userId;
            h.payable = h.actual = h.balance = QStringLiteral("0");
            h.enterpriseId = host.login().enterpriseId;
            OutboxEntry e = saleEntry(h.number, 1, product);
            // The request lines from saleEntry are replaced with real bill lines for the seeded
            // ids. Number, kind, party and form are kept.
            e.lines = billRequestLines(BillSide::sale(), h,
                                       QStringLiteral("[{\"productId\":\"%1\",\"saleQuantity\":\"1\",\"salePrice\":\"0\"}]").arg(product));
            outbox.store().add(e);
        }
        // Stock for every sale, bought first, so each bill is stored and none refused.
        BillHeader p;
        p.number = QStringLiteral("CG0");
        p.date = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        p.type = QStringLiteral("1");
        p.warehouseId = warehouse.toInt();
        p.userId = host.login().userId;
        p.payable = p.actual = p.balance = QStringLiteral("0");
        p.enterpriseId = host.login().enterpriseId;
        // The purchase is dated four days before the sales and buys exactly `bills` units. It goes
        // straight to the service, not through the outbox.
        host.add(QStringLiteral("addPurchaseBill.do"),
                 billRequestLines(BillSide::purchase(), p,
                                  QStringLiteral("[{\"productId\":\"%1\",\"purchaseQuantity\":\"%2\",\"purchasePrice\":\"0\"}]")
                                      .arg(product)
                                      .arg(bills)));

        // Only sendNow is timed; seeding and queuing are outside the measured interval.
        QElapsedTimer timer;
        timer.start();
        outbox.sendNow();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // An entry left in the store means a bill was not accepted. The run fails with the message
        // of the first one.
        if (!outbox.store().entries().isEmpty())
            state.SkipWithError(outbox.store().entries().first().message.toStdString().c_str());
    }
    // The rate is bills per measured second. With one iteration, 1000 bills sent in 5 s report
    // 200.
    state.counters["bills_per_s"] = benchmark::Counter(double(bills), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SendThousandQueuedBills)->Arg(1000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
