/*
 * Tests RecordTable, an in-memory table model with named fields and a current record, together
 * with the refill path that loads it from a service reply. Rows go through an append, setField,
 * then post or cancel cycle. Once stored, rows are read by field name or index, summed, removed
 * and sorted, while QAbstractItemModelTester watches the model's consistency. refillTable posts a
 * request through ServiceClient to a StubService, maps JSON keys to fields, runs an optional
 * computeFields callback for each row, and either fills the table or leaves it empty. The last
 * test checks that fillFromReply gives the same rows as a reference built on QJsonDocument.
 */
#include "base/NumberText.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"

#include "StubService.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QList<RecordTable::Field> productFields()
{
    // Each field has a name and a width. The last field has no entry in productMapping, so only a
    // computeFields callback fills it.
    return {{"ProductId", 100}, {u("商品编号"), 200}, {u("商品名称"), 200},
            {u("建议进价"), 200}, {u("数量"), 200},   {u("金额"), 200}};
}

QList<FieldMap> productMapping()
{
    // Each pair links a key in a row object of the reply to a table field name.
    return {{"productId", "ProductId"},
            {"productNum", u("商品编号")},
            {"productName", u("商品名称")},
            {"buyPrice", u("建议进价")},
            {"quantity", u("数量")}};
}

QJsonArray productRows()
{
    // Row 1 has a numeric price and quantity, row 2 a null price and a quantity given as text, and
    // row 3 neither key. Refills must therefore cope with missing, null and string values.
    return {QJsonObject{{"productId", 1}, {"productNum", "P1"}, {"productName", u("苹果")}, {"buyPrice", 12.50},
                        {"quantity", 3}},
            QJsonObject{{"productId", 2}, {"productNum", "P2"}, {"productName", u("香蕉")}, {"buyPrice", QJsonValue()},
                        {"quantity", "2"}},
            QJsonObject{{"productId", 3}, {"productNum", "P3"}, {"productName", u("橙子")}}};
}

// Rows as "field|field|..." for compact comparisons.
QStringList rowsOf(const RecordTable &table)
{
    QStringList out;
    for (int row = 0; row < table.count(); ++row) {
        QStringList cells;
        for (int f = 0; f < table.fieldCount(); ++f)
            cells << table.text(row, f);
        out << cells.join(u'|');
    }
    return out;
}

TEST(RecordTable, AppendPostAndReadTheCurrentRow)
{
    RecordTable table(productFields());
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(table.isEmpty());
    // A new table has no rows and no current record, shown by -1.
    EXPECT_EQ(table.currentRow(), -1);
    EXPECT_EQ(table.text(u("商品名称")), QString()); // no row: nothing to read

    table.open();
    table.append();
    table.setField(u("商品编号"), "P1");
    table.setField(u("建议进价"), "12.5");
    // The appended record can be read through the field accessors, but it only counts as a row
    // once post stores it.
    EXPECT_EQ(table.count(), 0); // not posted yet
    EXPECT_EQ(table.text(u("商品编号")), "P1");
    table.post();
    table.append();
    table.setField(u("商品编号"), "P2");
    // cancel discards the second appended record, so P1 is left alone as current row 0.
    table.cancel();
    // Fields never set read as empty text, and "12.5" is kept as the text that was set.
    EXPECT_EQ(rowsOf(table), QStringList{"|P1||12.5||"});
    EXPECT_EQ(table.currentRow(), 0);
    EXPECT_DOUBLE_EQ(table.asDouble(u("建议进价")), 12.5);
    EXPECT_EQ(table.asInt(u("ProductId")), 0); // empty reads as 0

    table.setField(u("商品名称"), u("一个很长的名称").repeated(50)); // longer than the width: kept whole
    EXPECT_EQ(table.text(u("商品名称")).size(), 350);
    // An unknown field name throws ServiceError both when writing and when reading.
    EXPECT_THROW(table.setField(u("没有的字段"), "x"), ServiceError);
    EXPECT_THROW(table.text(u("没有的字段")), ServiceError);
}

TEST(RecordTable, ConversionFailuresNameTheValue)
{
    RecordTable table({{"n", 200}});
    table.append();
    const struct
    {
        const char *text;
        const char *intMessage;
        const char *numberMessage;
    } cases[] = {
        {"abc", "“abc”不是有效的整数", "“abc”不是有效的数字"},
        {"1,5", "“1,5”不是有效的整数", "“1,5”不是有效的数字"},
        {"12.5", "“12.5”不是有效的整数", nullptr},
        {"99999999999", "“99999999999”不是有效的整数", nullptr},
    };
    // The thrown message quotes the field's text. "12.5" is a number but no integer, and
    // 99999999999 is too large for asInt, so for those two only asInt fails.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Sets field 0 of the appended record, which stays unposted throughout this test.
        table.setField(0, u(c.text));
        try {
            table.asInt(u"n");
            ADD_FAILURE() << "no failure";
        } catch (const ServiceError &e) {
            EXPECT_EQ(e.message(), u(c.intMessage));
        }
        if (c.numberMessage) {
            try {
                table.asDouble(u"n");
                ADD_FAILURE() << "no failure";
            } catch (const ServiceError &e) {
                EXPECT_EQ(e.message(), u(c.numberMessage));
            }
        } else {
            EXPECT_NO_THROW(table.asDouble(u"n"));
        }
    }
}

TEST(RecordTable, EditsRemovalsAndSumsStayConsistent)
{
    RecordTable table({{"a", 200}, {"b", 200}});
    // Posts 3000 rows holding "0" to "2999" in the first field and "0.5" in the second.
    for (int i = 0; i < 3000; ++i) {
        table.append();
        table.setField(0, QString::number(i));
        table.setField(1, "0.5");
        table.post();
    }
    // Many edits force the buffer to be compacted; every value must survive it.
    for (int round = 0; round < 5; ++round)
        for (int row = 0; row < table.count(); ++row)
            table.setText(row, 1, QString::number(round + 1) + ".25");
    // Removing the first and last rows leaves 2998 rows whose first field runs from "1" to "2998".
    table.removeRow(0);
    table.removeRow(table.count() - 1);
    EXPECT_EQ(table.count(), 2998);
    EXPECT_EQ(table.text(0, 0), "1");
    EXPECT_EQ(table.text(2997, 0), "2998");
    // After the fifth round every second field holds "5.25", so the sum is 2998 × 5.25 = 15739.5.
    // sum returns a FixedSum, which is read through its text.
    EXPECT_EQ(table.sum(1).text(), "15739.5");
    // The current record ends on the last remaining row, index 2997.
    EXPECT_EQ(table.currentRow(), 2997);
}

TEST(RecordTable, SortsLocallyNumbersAsNumbersAndChineseByPinyin)
{
    RecordTable table({{"name", 200}, {"qty", 200}, {"code", 200}});
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The codes A to E identify the rows. D has an empty quantity, and two rows share the same
    // name.
    const QStringList rows = {u("香蕉|10|B"), u("苹果|9|A"), u("橙子|10|C"), u("阿胶||D"), u("苹果|100|E")};
    for (const QString &row : rows) {
        const QStringList cells = row.split(u'|');
        table.append();
        for (int f = 0; f < 3; ++f)
            table.setField(f, cells[f]);
        table.post();
    }
    table.setCurrentRow(1); // 苹果|9|A
    // Concatenates the code field of every row in table order, so each sort gives a five-letter
    // string.
    const auto codes = [&] {
        QString out;
        for (int row = 0; row < table.count(); ++row)
            out += table.text(row, 2);
        return out;
    };

    // Each SortKey is a field index and a descending flag, and later keys only break ties left by
    // earlier ones. The cases run in order on the same table and the sort is stable, so ties keep
    // the order the previous case left. After numbers_descending puts E before A, sorting by name
    // alone keeps E ahead of A.
    const struct
    {
        const char *name;
        QList<RecordTable::SortKey> keys;
        const char *order;
    } cases[] = {
        {"numbers_not_text", {{1, false}}, "DABCE"}, // empty first, 9 < 10 < 100
        {"numbers_descending", {{1, true}}, "EBCAD"},
        {"pinyin", {{0, false}}, "DCEAB"}, // a(胶) c(橙) p(苹) x(香); equal names keep their order
        {"pinyin_then_quantity_descending", {{0, false}, {1, true}}, "DCEAB"},
        {"quantity_then_name", {{1, false}, {0, false}}, "DACBE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // sortBy reorders the rows in place, and the model tester checks the signals this emits.
        table.sortBy(c.keys);
        EXPECT_EQ(codes(), QString::fromLatin1(c.order));
        EXPECT_EQ(table.text(u"code"), "A"); // the current record stays current
    }
}

class Refill : public ::testing::Test
{
protected:
    StubService stub;
    ServiceClient client{stub.baseUrl()};
    RecordTable table{productFields()};
    // silentCode starts at 10002 and the message form at CodeEqualsData. The form lines are sent
    // as the body, and single tests overwrite these members and computeFields directly.
    RefillRequest request{"getAllProduct.do", {"enterpriseId=3", "data=", "pageSize=0"}, productMapping(), {}, 10002,
                          MessageForm::CodeEqualsData};
};

TEST_F(Refill, FillsMappedFieldsAndComputedOnesInArrayOrder)
{
    // StubReply::ok wraps the rows as data under the success code.
    stub.reply("getAllProduct.do", StubReply::ok(productRows()));
    // The callback runs on each row once its mapped fields are set, so price and quantity can be
    // read. The empty price of row 2 and the missing keys of row 3 read as 0, which makes their
    // amount 0.
    request.computeFields = [](RecordTable &t) {
        t.setField(u("金额"), numberText(t.asDouble(u("建议进价")) * t.asDouble(u("数量"))));
    };
    const RefillResult result = refillTable(client, table, request);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.message.isEmpty());
    // numberText writes 12.5 × 3 as 37.5. Null or missing values leave their cells empty rather
    // than writing "0".
    EXPECT_EQ(rowsOf(table), (QStringList{u("1|P1|苹果|12.5|3|37.5"), u("2|P2|香蕉||2|0"), u("3|P3|橙子|||0")}));
    EXPECT_EQ(table.currentRow(), 0);
    // The form lines reach the wire joined by "&", with the empty data value kept.
    EXPECT_EQ(stub.last().body, "enterpriseId=3&data=&pageSize=0");
}

TEST_F(Refill, TwoRefillsNeverDuplicateRows)
{
    stub.reply("getAllProduct.do", StubReply::ok(productRows()));
    refillTable(client, table, request);
    // Moving the current record between refills shows that a refill replaces the rows instead of
    // adding to them, and returns the current record to the first row.
    table.setCurrentRow(2);
    refillTable(client, table, request);
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(table.currentRow(), 0);
}

TEST_F(Refill, DataAsJsonTextFillsTheSameRows)
{
    const QByteArray inlined = StubReply::ok(productRows()).body;
    stub.reply("getAllProduct.do", inlined);
    refillTable(client, table, request);
    const QStringList fromInline = rowsOf(table);
    // The same rows are sent as one compact JSON string in data instead of an inline array. Both
    // replies must fill identical cells.
    const QString text = QString::fromUtf8(QJsonDocument(productRows()).toJson(QJsonDocument::Compact));
    stub.reply("getAllProduct.do", StubReply::ok(text));
    refillTable(client, table, request);
    EXPECT_EQ(rowsOf(table), fromInline);
}

TEST_F(Refill, FailureCodesLeaveAnEmptyTableWithOrWithoutMessage)
{
    // A code equal to silentCode gives no message. With silentCode 0 the CodeEqualsData form shows
    // "code=data", and DataAlone shows the data only. A different code is always shown, and an
    // empty array or empty text counts as success with no rows.
    const struct
    {
        const char *name;
        StubReply reply;
        int silentCode;
        MessageForm form;
        QString message;
    } cases[] = {
        {"silent_code", StubReply::envelope(10002, u("没有商品")), 10002, MessageForm::CodeEqualsData, {}},
        {"code_form", StubReply::envelope(10002, u("没有商品")), 0, MessageForm::CodeEqualsData, u("10002=没有商品")},
        {"data_form", StubReply::envelope(10005, "x"), 10002, MessageForm::DataAlone, "x"},
        {"other_silent_code_is_shown", StubReply::envelope(10003, u("无")), 10002, MessageForm::DataAlone, u("无")},
        {"empty_success", StubReply::ok(QJsonArray()), 10002, MessageForm::DataAlone, {}},
        {"empty_success_text", StubReply::ok(""), 10002, MessageForm::DataAlone, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the full three-row table, so its emptiness afterwards shows that a
        // failed or empty refill clears the old rows.
        stub.reply("getAllProduct.do", StubReply::ok(productRows()));
        refillTable(client, table, request);
        ASSERT_EQ(table.count(), 3);
        stub.reply("getAllProduct.do", c.reply);
        request.silentCode = c.silentCode;
        request.form = c.form;
        const RefillResult result = refillTable(client, table, request);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(table.isEmpty());
        EXPECT_EQ(table.currentRow(), -1);
    }
}

TEST_F(Refill, StoppedRefillLeavesNoRowAtAll)
{
    StubReply stalled = StubReply::ok(productRows());
    stalled.delayMs = 20000;
    // The first four replies fail in transport or in parsing. The last is a valid reply, but its
    // computeFields throws on the third row by reading a name as an integer.
    const struct
    {
        const char *name;
        StubReply reply;
        bool failComputed;
    } cases[] = {
        {"not_json", StubReply::raw("<html>proxy error</html>", "text/html"), false},
        {"http_error", StubReply::withStatus(502), false},
        {"data_not_a_list", StubReply::ok(QJsonObject{{"a", 1}}), false},
        {"data_text_not_json", StubReply::ok("[{\"a\":"), false},
        {"conversion_error_on_the_third_row", StubReply::ok(productRows()), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // computeFields is cleared so that the refill preparing each case succeeds whatever the
        // previous case set.
        stub.reply("getAllProduct.do", StubReply::ok(productRows()));
        request.computeFields = nullptr;
        refillTable(client, table, request);
        ASSERT_EQ(table.count(), 3);

        stub.reply("getAllProduct.do", c.reply);
        if (c.failComputed) {
            request.computeFields = [](RecordTable &t) {
                if (t.text(u("商品编号")) == "P3")
                    t.asInt(u("商品名称"));
            };
        }
        // Every failure throws and still leaves no row at all, not even the rows filled before the
        // third one failed, and no record left appending.
        EXPECT_THROW(refillTable(client, table, request), ServiceError);
        EXPECT_TRUE(table.isEmpty());
        EXPECT_FALSE(table.isAppending());
        EXPECT_EQ(table.currentRow(), -1);
    }
}

TEST_F(Refill, UnknownMappedFieldIsAProgrammingErrorNotASilentGap)
{
    stub.reply("getAllProduct.do", StubReply::ok(productRows()));
    // The key "x" is absent from the rows, yet the unknown field name alone makes the refill
    // throw, and the table stays empty.
    request.mapping.append({"x", u("不存在")});
    EXPECT_THROW(refillTable(client, table, request), ServiceError);
    EXPECT_TRUE(table.isEmpty());
}

} // namespace

// The reply reader's one-pass path must read every value exactly as the general JSON reader
// does, and leave whatever it does not accept to that reader (which also words the errors).
TEST(RefillReader, ReadsEveryReplyAsTheGeneralReaderWould)
{
    // fillFromReply takes the reply text directly, so the endpoint and form lines play no part
    // here.
    const RefillRequest request{"getAllProduct.do", {}, productMapping(), {}, 10002, MessageForm::DataAlone};
    // The code and rows the general reader gives, or nothing when the reply is not JSON.
    const auto reference = [&](const QByteArray &reply, bool *valid, int *code) {
        // The reference reads returnCode as a number or as text and takes rows only for 10001. For
        // each table field it takes the last mapping that names it and writes the value through
        // jsonValueText, joining the cells with "|" as rowsOf does.
        QStringList rows;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
        *valid = error.error == QJsonParseError::NoError;
        const QJsonValue codeValue = doc.object().value("returnCode");
        *code = codeValue.isDouble() ? codeValue.toInt() : codeValue.toString().toInt();
        if (*code != 10001)
            return rows;
        for (const QJsonValue &element : doc.object().value("data").toArray()) {
            QStringList cells;
            for (const RecordTable::Field &field : productFields()) {
                QString text;
                for (const FieldMap &map : request.mapping)
                    if (map.field == field.name)
                        text = jsonValueText(element.toObject().value(map.jsonKey));
                cells << text;
            }
            rows << cells.join(u'|');
        }
        return rows;
    };
    const char *const rows[] = {
        R"([{"productId":1,"productNum":"P1","productName":"苹果","buyPrice":12.50,"quantity":3}])",
        // numbers: exponents, fractions, negative zero, 18 and 19 digits, integral doubles
        R"([{"buyPrice":1e2,"quantity":-0},{"buyPrice":1.5E-7,"quantity":123456789012345678},)"
        R"({"buyPrice":0.1,"quantity":1234567890123456789},{"buyPrice":-12.0,"quantity":99999999999999999999},)"
        R"({"buyPrice":2.5e+3,"quantity":0.30000000000000004},{"buyPrice":-0.0,"quantity":1e-400}])",
        // texts: escapes, surrogate pairs, Chinese escaped and not, quotes and slashes
        R"([{"productName":"a\"b\\c\/d\b\f\n\r\t","productNum":"\u4e2d文\ud83d\ude00"},)"
        R"({"productName":"","productNum":"x\u0000y"}])",
        // literals, nested values, missing, extra and non-object rows, blanks everywhere
        " [ {\"productId\" : true , \"productNum\":false,\"productName\":null,\"x\":[1,{\"a\":[]}]} ,\r\n"
        "   {\"productName\":[1,\"二\",{\"k\":null}],\"buyPrice\":{\"b\":1.50}} , 7, null, [] , {} ]\t",
        "[]",
    };
    // The first six replies carry returnCode 10001 in varied layouts: blanks around the object,
    // extra keys around data, or data placed before the code.
    const QByteArray replies[] = {
        QByteArray(R"({"returnCode":10001,"data":)") + rows[0] + "}",
        QByteArray(R"({"returnCode":10001,"data":)") + rows[1] + "}",
        QByteArray(R"({"returnCode":10001,"data":)") + rows[2] + "}",
        QByteArray("\n{ \"returnCode\" : 10001 , \"data\" :") + rows[3] + "}\n",
        QByteArray(R"({"returnCode":10001,"extra":{"a":[1,2]},"data":)") + rows[4] + R"(,"more":"x"})",
        QByteArray(R"({"data":)") + rows[0] + R"(,"returnCode":10001})",
        // shapes left to the general reader
        QByteArray(R"({"data":)") + rows[0] + R"(,"returnCode":10002})",
        QByteArray(R"({"data":)") + rows[0] + R"(,"returnCode":"10001"})",
        QByteArray(R"({"data":)") + rows[0] + "}",
        QByteArray(R"({"returnCode":10001,"data":[{"productId":1,"productId":2}]})"),
        QByteArray(R"({"returnCode":10001,"data":[{"productName":"\ud83d"}]})"),
        QByteArray(R"({"returnCode":10001,"data":[{"productName":"a"}],"data":[]})"),
        // not JSON: both refuse
        QByteArray(R"({"returnCode":10001,"data":[{"productId":012}]})"),
        QByteArray(R"({"returnCode":10001,"data":[{"productId":1}]} x)"),
        QByteArray(R"({"returnCode":10001,"data":[{"productId":1},]})"),
        QByteArray(R"({"returnCode":10001,"data":[{"productName":"a)"),
        QByteArray("{\"returnCode\":10001,\"data\":[{\"productName\":\"a\tb\"}]}"),
    };
    for (const QByteArray &reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        bool valid = false;
        int code = 0;
        const QStringList expected = reference(reply, &valid, &code);
        RecordTable table{productFields()};
        // Where the general reader refuses the text, fillFromReply must throw and add no row.
        if (!valid) {
            EXPECT_THROW(fillFromReply(table, QString::fromUtf8(reply), request), ServiceError);
            EXPECT_TRUE(table.isEmpty());
            continue;
        }
        const RefillResult result = fillFromReply(table, QString::fromUtf8(reply), request);
        // The code is compared for every valid reply, including those without 10001, for which the
        // reference gives no rows.
        EXPECT_EQ(result.returnCode, code);
        EXPECT_EQ(rowsOf(table), expected);
        EXPECT_FALSE(table.isAppending());
        // The first row becomes current whenever any row was filled, and otherwise there is no
        // current record.
        EXPECT_EQ(table.currentRow(), expected.isEmpty() ? -1 : 0);
    }
}
