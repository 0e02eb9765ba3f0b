// Pictures a shop uploads: what is stored, under which name, and who gets it back.
#include "server_env.h"

#include "domain/gate.h"
#include "domain/pictures.h"
#include "domain/png.h"

#include <png.h>
#include <sodium.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/wait.h>

namespace zf::test {
namespace {

// libsodium's encoded length counts a terminating zero, so the string is sized for it and then cut
// by one byte.
std::string base64(const std::string &bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

// Appends big-endian, as PNG lengths and CRCs are written: 13 becomes 00 00 00 0D.
void put32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(v >> shift);
}

// The length counts the data only, and the CRC covers the type and the data but not the length, so
// each chunk is 12 bytes plus its data.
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
    // 8 bytes of signature plus IHDR's length (4), type (4), data (13) and CRC (4) give 33, so the
    // inserted chunk lands before any image data.
    const std::size_t afterHeader = 8 + 8 + 13 + 4; // signature, IHDR
    return png.substr(0, afterHeader) + pngChunk("tEXt", "Comment" + std::string(1, '\0') + text) +
           png.substr(afterHeader);
}

// A 20 x 20 PNG of one colour: pictures that differ in the colour are stored apart.
std::string pngOf(std::uint32_t colour)
{
    Picture picture(20, 20);
    picture.fill(0, 0, 20, 20, colour);
    return encodePng(picture);
}

// A PNG whose header claims a picture far beyond the pixel limit.
std::string pngClaiming(std::uint32_t width, std::uint32_t height)
{
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    const std::string row(64, '\0');
    // compressBound gives the worst case; compress writes the real size back into `size`, and the
    // string is cut to it.
    std::string idat(compressBound(row.size()), '\0');
    uLongf size = idat.size();
    compress(reinterpret_cast<Bytef *>(idat.data()), &size, reinterpret_cast<const Bytef *>(row.data()), row.size());
    idat.resize(size);
    // Only one compressed 64-byte row follows, so the file stays tiny while the header claims, for
    // instance, 20000 × 20000 = 400 million pixels.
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
    // A pitch of 0 means rows of width times 3 bytes; full-resolution chroma at quality 85.
    tjCompress2(h, rgb.data(), 32, 0, 24, TJPF_RGB, &out, &size, TJSAMP_444, 85, 0);
    std::string jpeg(reinterpret_cast<const char *>(out), size);
    tjFree(out);
    tjDestroy(h);
    std::string comment("\xFF\xFE", 2);
    // The 16-bit big-endian length counts itself but not the marker; for the 33-character camera
    // text it is 35, bytes 00 23.
    comment += static_cast<char>((text.size() + 2) >> 8);
    comment += static_cast<char>((text.size() + 2) & 0xFF);
    comment += text;
    // Inserted right after the two-byte start-of-image marker, ahead of everything the encoder
    // wrote.
    return jpeg.substr(0, 2) + comment + jpeg.substr(2);
}

// The text split into lines of `width` characters ended by `lineEnd`, as mail and PEM
// encoders write base64.
std::string inLines(const std::string &text, std::size_t width, const std::string &lineEnd)
{
    std::string out;
    // The last line may be shorter and still gets `lineEnd`: "abcdefghij" at width 4 gives "abcd",
    // "efgh", "ij", each followed by the line end.
    for (std::size_t at = 0; at < text.size(); at += width)
        out += text.substr(at, width) + lineEnd;
    return out;
}

// A PNG of exactly `size` bytes: a small picture and a private ancillary chunk of filler.
std::string pngOfSize(std::size_t size)
{
    Picture picture(16, 16);
    picture.fill(0, 0, 8, 8, 0x2080C0);
    const std::string png = encodePng(picture);
    const std::size_t afterHeader = 8 + 8 + 13 + 4;
    // The filler is the target size less the picture and the 12 bytes of chunk overhead, so `size`
    // must be at least png.size() + 12.
    return png.substr(0, afterHeader) + pngChunk("prVt", std::string(size - png.size() - 12, 'x')) +
           png.substr(afterHeader);
}

// A PNG whose image data stops halfway, with its end chunk still in place.
std::string pngWithHalfItsData()
{
    Picture picture(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.set(x, y, static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u));
    const std::string png = encodePng(picture);
    // `idat` is the start of the first IDAT's length field, 4 bytes before its type; its data
    // begins 8 bytes later.
    const std::size_t idat = png.find("IDAT") - 4;
    // Only the low two bytes of the length are read, so this relies on that first chunk being
    // under 65536 bytes.
    const std::size_t length =
        (static_cast<unsigned char>(png[idat + 2]) << 8) | static_cast<unsigned char>(png[idat + 3]);
    // Everything after the first IDAT is dropped; only half its data is kept, under a fresh length
    // and CRC, followed by an end chunk.
    return png.substr(0, idat) + pngChunk("IDAT", png.substr(idat + 8, length / 2)) + pngChunk("IEND", "");
}

// A grey PNG of noise (which an RGB encoding makes three times larger), with a text chunk.
std::string greyNoisePng(int width, int height)
{
    std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height);
    std::uint32_t state = 12345;
    for (unsigned char &g : grey)
        g = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // The first call only reports the buffer size needed; the second writes the PNG, and `size`
    // then holds the exact length.
    png_image_write_get_memory_size(image, size, 0, grey.data(), 0, nullptr);
    std::string png(size, '\0');
    png_image_write_to_memory(&image, png.data(), &size, 0, grey.data(), 0, nullptr);
    png.resize(size);
    const std::size_t afterHeader = 8 + 8 + 13 + 4;
    // The explicit 21 is needed because of the embedded zero: "Comment" (7), the separator (1) and
    // "Secret Camera" (13).
    return png.substr(0, afterHeader) + pngChunk("tEXt", std::string("Comment\0Secret Camera", 21)) +
           png.substr(afterHeader);
}

// The pixels of a PNG as 8-bit RGB.
std::vector<unsigned char> pngPixels(const std::string &png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    // The format is set after the header is read, so libpng converts any stored format to 8-bit
    // RGB, 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

// A JPEG of noise, `flags` as tjCompress2 takes them (TJFLAG_PROGRESSIVE).
std::string noiseJpeg(int width, int height, int quality, int flags, int subsampling = TJSAMP_444)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 777;
    for (unsigned char &c : rgb)
        c = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, subsampling, quality, flags);
    std::string jpeg(reinterpret_cast<const char *>(out), size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

// The pixels of a JPEG as RGB; empty when it does not decode cleanly.
std::vector<unsigned char> jpegPixels(const std::string &jpeg)
{
    tjhandle h = tjInitDecompress();
    int width = 0, height = 0, sub = 0, space = 0;
    std::vector<unsigned char> rgb;
    auto *data = reinterpret_cast<const unsigned char *>(jpeg.data());
    if (tjDecompressHeader3(h, data, jpeg.size(), &width, &height, &sub, &space) == 0) {
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        // TJFLAG_STOPONWARNING makes damaged or truncated data a failure, so the pixels come back
        // empty instead of partly filled.
        if (tjDecompress2(h, data, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB,
                          TJFLAG_STOPONWARNING) != 0)
            rgb.clear();
    }
    tjDestroy(h);
    return rgb;
}

std::size_t countOf(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    // The search resumes one past each hit, so overlaps count: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A progressive grey 64 x 64 JPEG of `scans` scans: an encoder's own scans, then scans that
// repeat its last pass over the AC coefficients with nothing new in them. Each is valid and
// costs the decoder a pass over the picture: the shape of a scan bomb.
std::string jpegOfScans(int scans)
{
    std::vector<unsigned char> grey(64 * 64);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<unsigned char>(i * 7);
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, grey.data(), 64, 0, 64, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, TJFLAG_PROGRESSIVE);
    // The two-byte end marker is left off so that scans can be appended; it is put back on return.
    std::string jpeg(reinterpret_cast<const char *>(out), size - 2); // without the end marker
    tjFree(out);
    tjDestroy(h);
    // An AC table of one code ("0" for an end-of-band run of 2^6 blocks), and a scan of
    // component 1, coefficients 1..63, whose data is that run over all 64 blocks.
    const std::string table = std::string("\xFF\xC4\x00\x14\x11\x01", 6) + std::string(15, '\0') + "\x60";
    const std::string scan("\xFF\xDA\x00\x08\x01\x01\x01\x01\x3F\x00\x01", 11);
    // The encoder's own start-of-scan markers are counted first, so the total comes to exactly
    // `scans`; if the encoder already wrote that many, nothing is added.
    for (int n = static_cast<int>(countOf(jpeg, "\xFF\xDA")); n < scans; ++n)
        jpeg += table + scan;
    return jpeg + "\xFF\xD9";
}

// Upload and lookup helpers for one shop, built on the shop, its token and the request helpers of
// ShopTest.
class PicturesTest : public ShopTest
{
protected:
    // Takes the token explicitly so tests can upload as the clerk or another shop.
    Answer upload(const std::string &file, const std::string &who)
    {
        return env().post("uploadPicture.do", {{"enterpriseId", id()}, {"picture", base64(file)}}, who);
    }

    // Expects success; a non-string answer gives an empty name, so later checks fail instead of
    // throwing here.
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
        // at(0) throws if no product matches `num`, which fails the test at the lookup.
        return a.data.at(0);
    }

    // The first product type the shop lists, as the string the product requests take.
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
        // The name is the shop id, a hyphen, 32 lowercase hex digits and the extension, e.g. "7-"
        // + 32 hex digits + ".png"; the backslash makes the extension's dot literal.
        EXPECT_TRUE(std::regex_match(name, std::regex(id() + "-[0-9a-f]{32}\\" + c.extension))) << name;
        // The same picture again is the same name; nothing of the original file's extras is kept.
        EXPECT_EQ(uploaded(c.file), name);
        const Answer got = env().getRaw("/imgs/" + name, token);
        ASSERT_EQ(got.status, 200);
        EXPECT_EQ(got.contentType, std::string(c.extension) == ".png" ? "image/png" : "image/jpeg");
        EXPECT_EQ(got.body.substr(0, std::strlen(c.magic)), c.magic);
        EXPECT_EQ(got.body.find("Secret Camera"), std::string::npos);
        EXPECT_EQ(got.body.find("Comment"), std::string::npos);
        // The served bytes must themselves pass the same check that uploads go through.
        EXPECT_NO_THROW(storablePicture(got.body));
    }
}

TEST_F(PicturesTest, RefusesWhatIsNoPictureOrTooLarge)
{
    const std::string png = pngWithText("x");
    std::string oversized = png;
    // Zero-padded to one byte over the limit, so the size check refuses it whatever the bytes
    // hold.
    oversized.resize(kMaxPictureBytes + 1, '\0');
    const std::string photo = noiseJpeg(96, 64, 90, 0);
    const std::string progressive = noiseJpeg(96, 64, 90, TJFLAG_PROGRESSIVE);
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
        {"JPEG cut in half",
         {{"picture", base64(photo.substr(0, photo.size() / 2))}},
         10004,
         "不完整或已损坏"},
        {"progressive JPEG cut in half",
         {{"picture", base64(progressive.substr(0, progressive.size() / 2))}},
         10004,
         "不完整或已损坏"},
        {"PNG data cut short before its end chunk",
         {{"picture", base64(pngWithHalfItsData())}},
         10004,
         "不完整或已损坏"},
        {"progressive JPEG of one scan too many",
         {{"picture", base64(jpegOfScans(kMaxJpegScans + 1))}},
         10004,
         "扫描次数太多"},
        {"progressive JPEG of 4,000 scans", {{"picture", base64(jpegOfScans(4000))}}, 10004, "扫描次数太多"},
        {"not base64", {{"picture", "%%% not base64 %%%"}}, 10004, "base64"},
        {"empty", {{"picture", ""}}, 10004, "空"},
        {"missing", {}, 10004, "缺少参数: 图片"},
    };
    // Not const: each case gets the shop id put in front of its own fields before posting.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.lines.insert(c.lines.begin(), {"enterpriseId", id()});
        const Answer a = post("uploadPicture.do", c.lines);
        EXPECT_EQ(a.code, c.code) << a.body;
        // The message only has to contain the expected text, so wording around it may change.
        EXPECT_NE(a.data.get<std::string>().find(c.message), std::string::npos) << a.body;
    }
    // Nothing refused left a file behind.
    for (const auto &entry : std::filesystem::directory_iterator(env().imagesDir()))
        EXPECT_NE(entry.path().filename().string().rfind(id() + "-", 0), 0u) << entry.path();
}

TEST_F(PicturesTest, ProgressiveJpegsUpToTheScanLimitAreTaken)
{
    struct Case
    {
        const char *what;
        std::string file;
    } cases[] = {
        {"an encoder's progressive JPEG", noiseJpeg(96, 64, 90, TJFLAG_PROGRESSIVE, TJSAMP_420)},
        {"exactly the most scans", jpegOfScans(kMaxJpegScans)},
        // The markers of a thumbnail inside an application segment are not the picture's scans.
        {"scan markers inside an EXIF segment",
         [] {
             const std::string jpeg = jpegOfScans(kMaxJpegScans);
             // The segment length 0x0102 = 258 counts its own 2 bytes plus the 64 four-byte scan
             // markers (256).
             std::string exif("\xFF\xE1\x01\x02", 4);
             for (int i = 0; i < 64; ++i)
                 exif += std::string("\xFF\xDA\x00\x02", 4);
             return jpeg.substr(0, 2) + exif + jpeg.substr(2);
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = uploaded(c.file);
        const Answer got = env().getRaw("/imgs/" + name, token);
        ASSERT_EQ(got.status, 200);
        // Equal decoded sizes show the stored JPEG keeps the original's dimensions.
        EXPECT_EQ(jpegPixels(got.body).size(), jpegPixels(c.file).size());
    }
}

TEST_F(PicturesTest, SizeLimitCountsTheFileNotTheLineBreaksOfItsText)
{
    // pngOfSize gives exact byte counts, so the limit and one byte past it can both be tested.
    const std::string limit = pngOfSize(kMaxPictureBytes);
    const std::string over = pngOfSize(kMaxPictureBytes + 1);
    ASSERT_EQ(limit.size(), kMaxPictureBytes);
    struct Case
    {
        const char *what;
        std::string text;
        int code;
    } cases[] = {
        {"2 MB in 76-column lines with CR LF", inLines(base64(limit), 76, "\r\n"), 10001},
        {"2 MB in 64-column lines with LF", inLines(base64(limit), 64, "\n"), 10001},
        {"2 MB in one line", base64(limit), 10001},
        {"a byte over 2 MB in 76-column lines", inLines(base64(over), 76, "\r\n"), 10004},
        {"a byte over 2 MB in one line", base64(over), 10004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The limit applies to the decoded bytes: the same file must pass or fail whether its
        // base64 arrives in one line or broken into lines.
        const Answer a = post("uploadPicture.do", {{"enterpriseId", id()}, {"picture", c.text}});
        // Only the start of the body is shown, so a failure does not print megabytes.
        EXPECT_EQ(a.code, c.code) << a.body.substr(0, 200);
        if (c.code != 10001) {
            EXPECT_NE(a.data.get<std::string>().find("不能超过2MB"), std::string::npos) << a.body;
        }
    }
}

TEST_F(PicturesTest, NothingIsStoredLargerThanItsOriginal)
{
    // A grey noise PNG encoded again as RGB, and a coarse JPEG encoded again finer, would each
    // grow: the original's own picture data is stored instead, still without its extras.
    struct Case
    {
        const char *what;
        std::string file;
        std::function<std::vector<unsigned char>(const std::string &)> pixels;
    } cases[] = {
        {"grey noise PNG", greyNoisePng(120, 90), pngPixels},
        {"coarse JPEG with a comment", jpegWithComment("Secret Camera"), jpegPixels},
        {"coarse noise JPEG", noiseJpeg(128, 96, 40, 0), jpegPixels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer got = env().getRaw("/imgs/" + uploaded(c.file), token);
        ASSERT_EQ(got.status, 200);
        // Whatever path the server took, the stored file may not exceed the upload.
        EXPECT_LE(got.body.size(), c.file.size());
        EXPECT_EQ(got.body.find("Secret Camera"), std::string::npos);
        const std::vector<unsigned char> pixels = c.pixels(got.body);
        EXPECT_FALSE(pixels.empty());
        // Pixels are compared only when the stored file is clearly smaller, i.e. when the
        // original's own picture data was kept; a fresh lossy encoding would change them.
        if (got.body.size() < c.file.size() - 20) { // the original's data, not a new encoding
            EXPECT_EQ(pixels, c.pixels(c.file));
        }
    }
}

TEST_F(PicturesTest, OnlyPicturesTheServiceStoredAreServed)
{
    const std::string folder = env().imagesDir();
    // A file someone put in the folder by hand, even under the form of an issued name, and the
    // name a product was given, are no stored pictures.
    const std::string handPlaced = id() + "-" + std::string(32, 'b') + ".png";
    // Written straight to disk, bypassing the upload, under a name of the issued form.
    std::ofstream(folder + "/" + handPlaced, std::ios::binary) << encodePng(Picture(4, 4));
    std::ofstream(folder + "/shop.db", std::ios::binary) << "SQLite format 3";
    // A product may name "shop.db", yet that does not make the file servable.
    ASSERT_EQ(post("addProduct.do", {{"productNum", "DB"},
                                     {"productName", "库"},
                                     {"productTypeId", typeId()},
                                     {"smallPhoto", "shop.db"},
                                     {"enterpriseId", id()}})
                  .code,
              10001);
    for (const std::string &name : {std::string("photo.png"), std::string("shop.db"), handPlaced}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(env().getRaw("/imgs/" + name, token).status, 404);
        // Refused both with the shop's token and with none.
        EXPECT_EQ(env().getRaw("/imgs/" + name).status, 404);
    }
    // Pictures stored before uploads were recorded are taken up when the folder is set.
    env().service().setPictureFolder(folder);
    EXPECT_EQ(env().getRaw("/imgs/" + handPlaced, token).status, 200);
    EXPECT_EQ(env().getRaw("/imgs/" + handPlaced).status, 404);
    EXPECT_EQ(env().getRaw("/imgs/shop.db", token).status, 404);
    std::filesystem::remove(folder + "/shop.db");
}

TEST_F(PicturesTest, UnnamedUploadsAreRemovedAfterTheGracePeriodNamedOnesNever)
{
    const std::string folder = env().imagesDir();
    // Four colours give four different contents, hence four different names.
    const std::string unnamed = uploaded(pngOf(0x102030));
    const std::string photo = uploaded(pngOf(0x204060));
    const std::string qr = uploaded(pngOf(0x306090));
    const std::string dropped = uploaded(pngOf(0x4080C0));
    ASSERT_EQ(post("addProduct.do", {{"productNum", "SW"},
                                     {"productName", "图"},
                                     {"productTypeId", typeId()},
                                     {"smallPhoto", photo},
                                     {"enterpriseId", id()}})
                  .code,
              10001);
    ASSERT_EQ(post("addPayType.do", {{"payTypeName", "码"}, {"payQr", qr}, {"enterpriseId", id()}}).code,
              10001);
    // Named once, then no more: a disabled record still names its picture, a changed one not.
    ASSERT_EQ(post("addPayType.do", {{"payTypeName", "换"}, {"payQr", dropped}, {"enterpriseId", id()}}).code,
              10001);
    // Looks up an account's id by its name among the shop's valid accounts.
    const auto accountId = [this](const std::string &name) {
        return std::to_string(
            post("getAllPayType.do", {{"enterpriseId", id()}, {"data", name}, {"isValid", "1"}})
                .data.at(0)["payTypeId"]
                .get<long long>());
    };
    // Clearing the QR leaves `dropped` named by nothing, so it becomes removable like an unnamed
    // upload.
    ASSERT_EQ(
        post("setPayType.do",
             {{"payTypeId", accountId("换")}, {"payTypeName", "换"}, {"payQr", ""}, {"enterpriseId", id()}})
            .code,
        10001);
    ASSERT_EQ(post("setPayType.do", {{"payTypeId", accountId("码")},
                                     {"payTypeName", "码"},
                                     {"payQr", qr},
                                     {"valid", "1"},
                                     {"enterpriseId", id()}})
                  .code,
              10001);

    // Present means both that the file is on disk and that the owner can fetch it.
    const auto present = [&](const std::string &name) {
        return std::filesystem::exists(folder + "/" + name) &&
               env().getRaw("/imgs/" + name, token).status == 200;
    };
    // Within the grace period nothing goes; an upload sweeps at most once a minute. (Logins
    // expire sooner than a day: each step of the clock logs in again.)
    env().advanceClock(23 * 3600);
    token = login(shopName, "1", kPassword);
    // Uploaded at hour 23, so at hour 25 it is only 2 hours old and stays.
    const std::string late = uploaded(pngOf(0x50A0F0));
    for (const std::string &name : {unnamed, photo, qr, dropped, late})
        EXPECT_TRUE(present(name)) << name;

    // Now hour 25: `unnamed` and `dropped`, uploaded at hour 0, are past the period, while the
    // named `photo` and `qr` stay whatever their age.
    env().advanceClock(2 * 3600);
    token = login(shopName, "1", kPassword);
    // This upload triggers the sweep; more than a minute has passed since the last one.
    uploaded(pngOf(0x60C120));
    EXPECT_FALSE(present(unnamed));
    EXPECT_FALSE(present(dropped));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + unnamed));
    for (const std::string &name : {photo, qr, late})
        EXPECT_TRUE(present(name)) << name;

    // Uploaded again, a removed picture is back under its name.
    EXPECT_EQ(uploaded(pngOf(0x102030)), unnamed);
    EXPECT_TRUE(present(unnamed));
}

TEST_F(PicturesTest, UploadsFindingNoDecodingSlotAreAnsweredBusy)
{
    Service &service = env().service();
    // The configured limit is saved and restored at the end so later tests decode as before.
    const int limit = service.pictureDecoders().limit();
    service.setPictureDecoders(1);
    {
        // With one slot and zero wait, holding the only pass leaves the upload no slot.
        const Gate::Pass held = service.pictureDecoders().enter(std::chrono::milliseconds(0));
        ASSERT_TRUE(held);
        const Answer busy = upload(pngOf(0xABCDEF), token);
        // Refused at once with the busy code instead of waiting for the slot.
        EXPECT_EQ(busy.code, 10009);
        EXPECT_EQ(busy.data, "服务繁忙，请稍后再试");
        // Reads do not wait for pictures.
        EXPECT_EQ(post("getAllPayType.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}}).code,
                  10001);
    }
    // The pass was released when its block ended, so the same upload now succeeds.
    EXPECT_EQ(upload(pngOf(0xABCDEF), token).code, 10001);
    service.setPictureDecoders(limit);
}

TEST(Gate, HandsOutAtMostItsSlots)
{
    Gate gate(2);
    const std::chrono::milliseconds now(0);
    Gate::Pass first = gate.enter(now);
    {
        const Gate::Pass second = gate.enter(now);
        EXPECT_TRUE(first && second);
        EXPECT_FALSE(gate.enter(now));
        // Raising the limit admits a third while two are still held.
        gate.setLimit(3);
        const Gate::Pass third = gate.enter(now);
        EXPECT_TRUE(third);
        // A limit below one is raised to one; three passes are held, so none is admitted.
        gate.setLimit(0); // at least one
        EXPECT_EQ(gate.limit(), 1);
        EXPECT_FALSE(gate.enter(now));
    }
    // After the second and third are released, the first alone fills the one-slot limit.
    EXPECT_FALSE(gate.enter(now)); // the first still holds the one slot
    // Moving a pass moves its slot: the moved-from pass is empty and the gate is still full.
    Gate::Pass moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_FALSE(gate.enter(now));
}

TEST(PictureFolder, MayNotBeTheDatabaseFolder)
{
    namespace fs = std::filesystem;
    // The process id keeps concurrent test runs out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("zf-picture-folder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "imgs");
    // A link back to the folder itself, so the check has to resolve links to catch it.
    fs::create_symlink(dir, dir / "link");
    const std::string db = (dir / "shop.db").string();
    // The database folder is refused however it is spelled (plain, trailing slash, via "..", via a
    // link); a subfolder and an empty folder are accepted.
    const std::pair<std::string, bool> cases[] = {
        {dir.string(), false},
        {dir.string() + "/", false},
        {(dir / "imgs" / "..").string(), false},
        {(dir / "link").string(), false},
        {(dir / "imgs").string(), true},
        {"", true},
    };
    for (const auto &[folder, allowed] : cases) {
        SCOPED_TRACE(folder);
        if (allowed)
            EXPECT_NO_THROW(checkPictureFolder(folder, db));
        else
            EXPECT_THROW(checkPictureFolder(folder, db), std::runtime_error);
    }
    // serve refuses to start on it, saying why.
    const std::string command = std::string("timeout 30 ") + ZF_SERVER_BINARY +
                                " serve --listen 127.0.0.1:0 --db 'sqlite:" + db + "' --images '" +
                                dir.string() + "' 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    // Reads until end of file, i.e. until the server exits.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Exit status 1 also rules out a timeout kill, which `timeout` reports as 124.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find("不能是数据库文件所在的文件夹"), std::string::npos) << output;
    // The server is refused before it creates the database file.
    EXPECT_FALSE(fs::exists(db));
    fs::remove_all(dir);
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

    // The shop and its clerk read the picture; no token, another shop or a forged token get 404,
    // as for a missing file.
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
    // The shop's own token cannot upload under another shop's id.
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
        // Each case gets a fresh product number so no case fails as a duplicate.
        const std::string num = "PIC" + std::to_string(++n);
        EXPECT_EQ(post("addProduct.do", {{"productNum", num}, {"productName", "图"}, {"productTypeId", type},
                                         {"smallPhoto", c.photo}, {"enterpriseId", id()}})
                      .code,
                  c.code);
        // The account QR obeys the same rules as the product photo.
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
    // Each step's value is read back: set the second picture, clear it, then set the first again.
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
    // Only a shop id without leading zeros, a hyphen, exactly 32 lowercase hex digits and .png or
    // .jpg make an issued name, and the whole name must match.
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
        // Gives the shop id from an issued name, or nothing for any other name.
        EXPECT_EQ(issuedPictureShop(name), shop);
    }
}

} // namespace
} // namespace zf::test
