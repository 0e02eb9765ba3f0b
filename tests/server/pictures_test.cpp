// Pictures a shop uploads: what is stored, under which name, and who gets it back.
#include "server_env.h"

#include "domain/png.h"
#include "domain/pictures.h"

#include <sodium.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <filesystem>
#include <regex>

namespace zf::test {
namespace {

std::string base64(const std::string &bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

void put32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(v >> shift);
}

std::string pngChunk(const std::string &type, const std::string &data)
{
    std::string chunk;
    put32(chunk, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    put32(chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
    return chunk;
}

// A 40 x 30 PNG with a text chunk after its header.
std::string pngWithText(const std::string &text)
{
    Picture picture(40, 30);
    picture.fill(0, 0, 20, 30, 0xC03020);
    const std::string png = encodePng(picture);
    const std::size_t afterHeader = 8 + 8 + 13 + 4; // signature, IHDR
    return png.substr(0, afterHeader) + pngChunk("tEXt", "Comment" + std::string(1, '\0') + text) +
           png.substr(afterHeader);
}

// A PNG whose header claims a picture far beyond the pixel limit.
std::string pngClaiming(std::uint32_t width, std::uint32_t height)
{
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    const std::string row(64, '\0');
    std::string idat(compressBound(row.size()), '\0');
    uLongf size = idat.size();
    compress(reinterpret_cast<Bytef *>(idat.data()), &size, reinterpret_cast<const Bytef *>(row.data()), row.size());
    idat.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

// A 32 x 24 JPEG with a comment segment right after its start marker.
std::string jpegWithComment(const std::string &text)
{
    std::vector<unsigned char> rgb(32 * 24 * 3, 0x80);
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), 32, 0, 24, TJPF_RGB, &out, &size, TJSAMP_444, 85, 0);
    std::string jpeg(reinterpret_cast<const char *>(out), size);
    tjFree(out);
    tjDestroy(h);
    std::string comment("\xFF\xFE", 2);
    comment += static_cast<char>((text.size() + 2) >> 8);
    comment += static_cast<char>((text.size() + 2) & 0xFF);
    comment += text;
    return jpeg.substr(0, 2) + comment + jpeg.substr(2);
}

class PicturesTest : public ShopTest
{
protected:
    Answer upload(const std::string &file, const std::string &who)
    {
        return env().post("uploadPicture.do", {{"enterpriseId", id()}, {"picture", base64(file)}}, who);
    }

    std::string uploaded(const std::string &file)
    {
        const Answer a = upload(file, token);
        EXPECT_EQ(a.code, 10001) << a.body;
        return a.data.is_string() ? a.data.get<std::string>() : std::string();
    }

    nlohmann::json product(const std::string &num)
    {
        const Answer a = post("getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", num},
                                                   {"isValid", "1"}, {"pageSize", "0"}});
        EXPECT_EQ(a.code, 10001) << a.body;
        return a.data.at(0);
    }

    std::string typeId()
    {
        return std::to_string(post("getAllProductType.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}})
                                  .data.at(0)
                                  .at("productTypeId")
                                  .get<long long>());
    }
};

TEST_F(PicturesTest, UploadsAreReencodedAndNamedByShopAndContent)
{
    const std::string secret = "GPS 31.2N 121.5E by Secret Camera";
    struct Case
    {
        const char *what;
        std::string file;
        const char *extension;
        const char *magic;
    } cases[] = {
        {"PNG with a text chunk", pngWithText(secret), ".png", "\x89PNG"},
        {"JPEG with a comment", jpegWithComment(secret), ".jpg", "\xFF\xD8\xFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = uploaded(c.file);
        EXPECT_TRUE(std::regex_match(name, std::regex(id() + "-[0-9a-f]{32}\\" + c.extension))) << name;
        // The same picture again is the same name; nothing of the original file's extras is kept.
        EXPECT_EQ(uploaded(c.file), name);
        const Answer got = env().getRaw("/imgs/" + name, token);
        ASSERT_EQ(got.status, 200);
        EXPECT_EQ(got.body.substr(0, std::strlen(c.magic)), c.magic);
        EXPECT_EQ(got.body.find("Secret Camera"), std::string::npos);
        EXPECT_EQ(got.body.find("Comment"), std::string::npos);
        EXPECT_NO_THROW(reencodePicture(got.body));
    }
}

TEST_F(PicturesTest, RefusesWhatIsNoPictureOrTooLarge)
{
    const std::string png = pngWithText("x");
    std::string oversized = png;
    oversized.resize(kMaxPictureBytes + 1, '\0');
    struct Case
    {
        const char *what;
        Lines lines;
        int code;
        const char *message;
    } cases[] = {
        {"text", {{"picture", base64("hello, not a picture")}}, 10004, "无法作为图片读取"},
        {"GIF", {{"picture", base64("GIF89a\x01\x00\x01\x00")}}, 10004, "无法作为图片读取"},
        {"PNG cut short", {{"picture", base64(png.substr(0, png.size() / 2))}}, 10004, "无法作为图片读取"},
        {"JPEG signature only", {{"picture", base64("\xFF\xD8\xFF\xE0garbage")}}, 10004, "无法作为图片读取"},
        {"over 2 MB", {{"picture", base64(oversized)}}, 10004, "不能超过2MB"},
        {"huge picture in a small file", {{"picture", base64(pngClaiming(20000, 20000))}}, 10004, "图片太大"},
        {"not base64", {{"picture", "%%% not base64 %%%"}}, 10004, "base64"},
        {"empty", {{"picture", ""}}, 10004, "空"},
        {"missing", {}, 10004, "缺少参数: 图片"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.lines.insert(c.lines.begin(), {"enterpriseId", id()});
        const Answer a = post("uploadPicture.do", c.lines);
        EXPECT_EQ(a.code, c.code) << a.body;
        EXPECT_NE(a.data.get<std::string>().find(c.message), std::string::npos) << a.body;
    }
    // Nothing refused left a file behind.
    for (const auto &entry : std::filesystem::directory_iterator(env().imagesDir()))
        EXPECT_NE(entry.path().filename().string().rfind(id() + "-", 0), 0u) << entry.path();
}

TEST_F(PicturesTest, OnlyTheShopThatUploadedAPictureGetsOrUsesIt)
{
    const std::string name = uploaded(pngWithText("ours"));
    const auto [otherId, otherToken] = otherShop();
    const Answer theirs = env().post(
        "uploadPicture.do", {{"enterpriseId", std::to_string(otherId)}, {"picture", base64(pngWithText("theirs"))}},
        otherToken);
    ASSERT_EQ(theirs.code, 10001);
    const std::string foreign = theirs.data.get<std::string>();

    const std::pair<std::string, int> reads[] = {
        {token, 200}, {"", 404}, {otherToken, 404}, {"forged.token", 404}, {clerkToken, 200},
    };
    for (const auto &[who, status] : reads) {
        SCOPED_TRACE(who);
        EXPECT_EQ(env().getRaw("/imgs/" + name, who).status, status);
    }
    // Traversal-looking and foreign names are served to nobody here.
    for (const std::string &path : {"/imgs/" + foreign, "/imgs/..%2F" + name, "/imgs/x/../" + name,
                                    "/imgs/" + name + "%00.png", "/imgs/" + name + "/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(env().getRaw(path, token).status, 404);
    }

    // A clerk without the product or shop right stores no picture.
    EXPECT_EQ(upload(pngWithText("clerk"), clerkToken).code, 10006);
    EXPECT_EQ(env().post("uploadPicture.do", {{"enterpriseId", std::to_string(otherId)},
                                              {"picture", base64(pngWithText("x"))}},
                         token)
                  .code,
              10006);

    struct Case
    {
        const char *what;
        std::string photo;
        int code;
    } cases[] = {
        {"own picture", name, 10001},
        {"another shop's picture", foreign, 10005},
        {"a path out of the folder", "../" + name, 10004},
        {"a folder", "sub/" + name, 10004},
        {"no picture", "", 10001},
    };
    const std::string type = typeId();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string num = "PIC" + std::to_string(++n);
        EXPECT_EQ(post("addProduct.do", {{"productNum", num}, {"productName", "图"}, {"productTypeId", type},
                                         {"smallPhoto", c.photo}, {"enterpriseId", id()}})
                      .code,
                  c.code);
        EXPECT_EQ(post("addPayType.do", {{"payTypeName", num}, {"payQr", c.photo}, {"enterpriseId", id()}}).code, c.code);
    }
}

TEST_F(PicturesTest, ProductPhotoAndAccountQrAreSetAndCleared)
{
    const std::string first = uploaded(pngWithText("1"));
    const std::string second = uploaded(jpegWithComment("2"));
    ASSERT_EQ(post("addProduct.do", {{"productNum", "PX"}, {"productName", "图"}, {"productTypeId", typeId()},
                                     {"smallPhoto", first}, {"enterpriseId", id()}})
                  .code,
              10001);
    const std::string productId = std::to_string(product("PX")["productId"].get<long long>());
    const std::pair<std::string, std::string> steps[] = {{second, second}, {"", ""}, {first, first}};
    for (const auto &[sent, stored] : steps) {
        SCOPED_TRACE(sent);
        ASSERT_EQ(post("setProduct.do", {{"productId", productId}, {"productNum", "PX"}, {"productName", "图"},
                                         {"productTypeId", typeId()}, {"smallPhoto", sent}, {"enterpriseId", id()}})
                      .code,
                  10001);
        EXPECT_EQ(product("PX")["smallPhoto"], stored);
    }
    // A client that leaves the photo out keeps it.
    ASSERT_EQ(post("setProduct.do", {{"productId", productId}, {"productNum", "PX"}, {"productName", "图二"},
                                     {"productTypeId", typeId()}, {"enterpriseId", id()}})
                  .code,
              10001);
    EXPECT_EQ(product("PX")["smallPhoto"], first);

    ASSERT_EQ(post("addPayType.do", {{"payTypeName", "微信"}, {"payQr", first}, {"enterpriseId", id()}}).code, 10001);
    const auto accounts = [this] {
        return post("getAllPayType.do", {{"enterpriseId", id()}, {"data", "微信"}, {"isValid", "0"}}).data.at(0);
    };
    EXPECT_EQ(accounts()["payQr"], first);
    const std::string accountId = std::to_string(accounts()["payTypeId"].get<long long>());
    ASSERT_EQ(post("setPayType.do", {{"payTypeId", accountId}, {"payTypeName", "微信"}, {"payQr", ""},
                                     {"enterpriseId", id()}})
                  .code,
              10001);
    EXPECT_EQ(accounts()["payQr"], "");
}

TEST(IssuedPictureNames, AreRecognisedByTheirWholeForm)
{
    const std::string hash(32, 'a');
    const std::pair<std::string, std::optional<long long>> cases[] = {
        {"7-" + hash + ".png", 7},
        {"123-" + hash + ".jpg", 123},
        {"7-" + hash + ".gif", std::nullopt},
        {"7-" + hash.substr(1) + ".png", std::nullopt},
        {"7-" + std::string(32, 'A') + ".png", std::nullopt},
        {"07-" + hash + ".png", std::nullopt},
        {"-" + hash + ".png", std::nullopt},
        {"x7-" + hash + ".png", std::nullopt},
        {"demo-P001.png", std::nullopt},
        {"7-" + hash + ".png.png", std::nullopt},
    };
    for (const auto &[name, shop] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(issuedPictureShop(name), shop);
    }
}

} // namespace
} // namespace zf::test
