// The HTTP side: paths, envelope, limits and stored pictures.
#include "server_env.h"

#include <httplib.h>

#include <algorithm>
#include <thread>

namespace zf::test {
namespace {

using WireTest = ShopTest;

// The body is compared as an exact string, so the key order, the compact form without blanks and
// the empty array for empty data all have to match.
TEST_F(WireTest, EnvelopeIsJsonWithInlineData)
{
    Answer a = post("getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}, {"pageSize", "0"}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(a.body, R"({"returnCode":10001,"data":[]})");
}

TEST_F(WireTest, PathsAndLimits)
{
    // A valid form shared by all cases; the later rows append to it, so "&data=" there sends a
    // second data field after the empty one.
    const std::string ok = encodeLines({{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}});
    // code is only checked when status is 200, so the rows expecting 404 or 413 carry 0 there.
    struct Case
    {
        const char *what;
        std::string path;
        std::string body;
        int status;
        int code;
    } cases[] = {
        {"without the question mark", "/getAllWarehouse.do", ok, 200, 10001},
        {"unknown endpoint", "/getAllThings.do", ok, 404, 0},
        {"not an endpoint", "/index.html", ok, 404, 0},
        {"a large form is fine", "/getAllWarehouse.do", ok + "&padding=" + std::string(100000, 'a'), 200, 10001},
        {"over 8 MiB", "/getAllWarehouse.do", ok + "&padding=" + std::string(8 * 1024 * 1024, 'a'), 413, 0},
        {"invalid UTF-8", "/getAllWarehouse.do", ok + "&data=%FF%FE", 200, 10004},
        {"broken escape", "/getAllWarehouse.do", ok + "&data=%2", 200, 10004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // postRaw sends the path exactly as written, which is how the first row reaches the
        // endpoint without the "?" used elsewhere.
        Answer a = env().postRaw(c.path, c.body, token);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(a.code, c.code) << a.body;
        }
    }
}

// The scheme is matched in any letter case and may be followed by several blanks; a missing space,
// an empty token, another scheme or no header at all each expect 10006 instead of 10001.
TEST_F(WireTest, TheBearerSchemeIsCaseInsensitive)
{
    const std::pair<std::string, int> cases[] = {
        {"Bearer " + token, 10001}, {"bearer " + token, 10001}, {"BEARER " + token, 10001},
        {"bEaReR   " + token, 10001}, {"Basic " + token, 10006}, {"Bearer" + token, 10006},
        {"Bearer ", 10006},           {"", 10006},
    };
    for (const auto &[header, code] : cases) {
        // Only the first ten characters are traced, so a failure shows the scheme but not the
        // whole token.
        SCOPED_TRACE(header.substr(0, 10));
        httplib::Client client("127.0.0.1", env().port());
        httplib::Headers headers;
        // The "" row sends no Authorization header at all rather than an empty one.
        if (!header.empty())
            headers.emplace("Authorization", header);
        auto res = client.Post("/getAllWarehouse.do?", headers, encodeLines({{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}}),
                               "application/x-www-form-urlencoded");
        // ASSERT ends the test when no response came back, before res is dereferenced below.
        ASSERT_TRUE(res);
        EXPECT_EQ(nlohmann::json::parse(res->body).at("returnCode").get<int>(), code) << res->body;
    }
}

// Every row expects 404: a file never stored, literal and percent-encoded "..", an encoded slash,
// a dot file, a subfolder and the bare folder.
TEST_F(WireTest, PicturesAreServedByPlainFileNameOnly)
{
    // photo.png lies in the folder but was never uploaded: no file of the folder is served
    // unless the service stored it (what it does serve is the pictures test's part).
    const std::pair<const char *, int> cases[] = {
        {"/imgs/photo.png", 404},        {"/imgs/missing.png", 404},       {"/imgs/../secret.txt", 404},
        {"/imgs/..%2Fsecret.txt", 404},  {"/imgs/%2E%2E/secret.txt", 404}, {"/imgs/.hidden", 404},
        {"/imgs/sub/photo.png", 404},    {"/imgs/", 404},
    };
    for (auto [path, status] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(env().getRaw(path).status, status);
    }
}

// Four threads each add ten customers with numbers unique per thread and loop, e.g. "T2-7", so no
// add clashes; all 40 must succeed and then be listed with isValid "1".
TEST_F(WireTest, ConcurrentWritersAllCommit)
{
    std::vector<std::thread> threads;
    // Atomic because all four threads count into it at once.
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                Answer a = post("addCustomer.do", {{"customerNum", "T" + std::to_string(t) + "-" + std::to_string(i)},
                                                   {"customerName", "客户"}, {"enterpriseId", id()}});
                if (a.code == 10001)
                    ++ok;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 40);
    Answer all = post("getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}});
    EXPECT_EQ(all.data.size(), 40u);
}

// In each of five rounds four threads add the same supplier number at once; exactly one must get
// 10001 and the other three 10005.
TEST_F(WireTest, RacingDuplicatesGetOneSuccessAndRefusals)
{
    for (int round = 0; round < 5; ++round) {
        const std::string num = "R" + std::to_string(round);
        std::vector<std::thread> threads;
        // Sized before the threads start, and each thread writes only its own slot, so the codes
        // are read without a lock after the joins.
        std::vector<int> codes(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                codes[t] = post("addSupplier.do", {{"supplierNum", num}, {"supplierName", "供应商"}, {"enterpriseId", id()}}).code;
            });
        for (auto &t : threads)
            t.join();
        SCOPED_TRACE(num);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 10001), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 10005), 3);
    }
}

} // namespace
} // namespace zf::test
