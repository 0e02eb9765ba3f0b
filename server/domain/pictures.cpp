#include "domain/pictures.h"

#include "domain/accounts.h"
#include "domain/errors.h"
#include "store/picture_repository.h"

#include <png.h>
#include <sodium.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace zf {

namespace {

constexpr std::size_t kHashBytes = 16;

// Storing a picture and removing unnamed ones take turns, so a picture uploaded again just as
// it is swept keeps its file.
std::mutex g_pictureFiles;

DomainError notAPicture()
{
    return badInput("图片只能是PNG或JPEG文件，这个文件无法作为图片读取");
}

DomainError damaged()
{
    return badInput("图片文件不完整或已损坏，无法作为图片读取，请重新选择图片");
}

void checkSize(std::size_t width, std::size_t height)
{
    if (width == 0 || height == 0)
        throw notAPicture();
    if (width > kMaxPicturePixels / height)
        throw badInput("图片太大：最多" + std::to_string(kMaxPicturePixels / (1024 * 1024)) + "百万像素");
}

bool startsWith(std::string_view file, std::string_view magic)
{
    return file.substr(0, magic.size()) == magic;
}

std::uint32_t read32(std::string_view file, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 3]));
}

// The PNG's chunks that make up the picture (header, palette, transparency, colour space
// numbers, data, end), in order; empty when the chunks do not run whole to the end chunk.
std::string pngPictureChunks(std::string_view file)
{
    static const std::string_view kept[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM",
                                            "sRGB", "sBIT", "IDAT", "IEND"};
    std::string out(file.substr(0, 8));
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = read32(file, at);
        if (length > file.size() - at - 12)
            return {};
        const std::string_view type = file.substr(at + 4, 4);
        if (std::find(std::begin(kept), std::end(kept), type) != std::end(kept))
            out.append(file.substr(at, length + 12));
        at += length + 12;
        if (type == "IEND")
            return out;
    }
    return {};
}

EncodedPicture preparePng(std::string_view file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        throw notAPicture();
    // png_image_free is harmless after a finish or a failure; it releases what reading holds.
    const std::unique_ptr<png_image, void (*)(png_image *)> release(&image,
                                                                    [](png_image *i) { png_image_free(i); });
    checkSize(image.width, image.height);
    image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // The header was a PNG's: a failure now is missing or damaged picture data.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        throw damaged();

    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = image.width;
    out.height = image.height;
    out.format = image.format;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(out, size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoding failed: ") + out.message);
    EncodedPicture encoded{std::string(size, '\0'), ".png"};
    if (!png_image_write_to_memory(&out, encoded.bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoding failed: ") + out.message);
    encoded.bytes.resize(size);

    // Pixels written again as 8-bit RGB can be larger than a palette or grey original.
    if (std::string original = pngPictureChunks(file);
        !original.empty() && original.size() < encoded.bytes.size())
        encoded.bytes = std::move(original);
    return encoded;
}

// A JPEG's markers as a decoder meets them: how many scans it has, and a copy of what makes
// up the picture (tables, frame, scans with their data, end; of the application segments only
// Adobe's colour transform), leaving out comments, EXIF and the like and anything after the end.
struct JpegWalk
{
    int scans = 0;
    bool whole = false; ///< the markers ran to the end marker
    std::string picture;
};

JpegWalk walkJpeg(std::string_view file)
{
    JpegWalk walk;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
    walk.picture.reserve(file.size());
    walk.picture.append(file.substr(0, 2)); // the start marker
    std::size_t i = 2;
    while (i + 1 < file.size()) {
        if (at(i) != 0xFF)
            return walk; // bytes where a marker belongs: damaged
        const unsigned char marker = at(i + 1);
        if (marker == 0xFF) { // fill before a marker
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            walk.picture.append(file.substr(i, 2));
            walk.whole = true;
            return walk;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without a length
            i += 2;
            continue;
        }
        if (i + 4 > file.size())
            return walk;
        const std::size_t length = static_cast<std::size_t>(at(i + 2)) << 8 | at(i + 3);
        if (length < 2 || length > file.size() - i - 2)
            return walk;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        const bool tables = marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD;
        const bool adobe = marker == 0xEE && length == 14 && file.substr(i + 4, 5) == "Adobe";
        if (frame || tables || adobe || marker == 0xDA)
            walk.picture.append(file.substr(i, length + 2));
        i += length + 2;
        if (marker != 0xDA)
            continue;
        if (++walk.scans > kMaxJpegScans)
            return walk;
        // The scan's coded data runs to the next marker; 0xFF in it is followed by a zero
        // byte or a restart marker.
        const std::size_t data = i;
        while (i + 1 < file.size() &&
               !(at(i) == 0xFF && at(i + 1) != 0x00 && !(at(i + 1) >= 0xD0 && at(i + 1) <= 0xD7)))
            ++i;
        walk.picture.append(file.substr(data, i - data));
    }
    return walk;
}

using TurboHandle = std::unique_ptr<void, int (*)(tjhandle)>;

EncodedPicture prepareJpeg(std::string_view file)
{
    // Counted before decoding, which would spend a pass over the picture on every scan.
    JpegWalk walk = walkJpeg(file);
    if (walk.scans > kMaxJpegScans)
        throw badInput("JPEG图片的渐进扫描次数太多（最多" + std::to_string(kMaxJpegScans) +
                       "次），请用看图软件另存为普通JPEG后再上传");

    const TurboHandle decoder(tjInitDecompress(), tjDestroy);
    if (!decoder)
        throw std::runtime_error("TurboJPEG did not start");
    auto *data = reinterpret_cast<const unsigned char *>(file.data());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, file.size(), &width, &height, &subsampling, &colourspace) !=
        0)
        throw notAPicture();
    checkSize(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // A warning is the decoder finding the data cut short or corrupt: it would fill the rest
    // with grey, so it stops there and the picture is refused.
    if (tjDecompress2(decoder.get(), data, file.size(), rgb.data(), width, 0, height, TJPF_RGB,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        throw damaged();

    const TurboHandle encoder(tjInitCompress(), tjDestroy);
    if (!encoder)
        throw std::runtime_error("TurboJPEG did not start");
    unsigned char *out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.get(), rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) !=
        0) {
        tjFree(out);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(encoder.get()));
    }
    EncodedPicture encoded{std::string(reinterpret_cast<const char *>(out), size), ".jpg"};
    tjFree(out);

    // A small or finely compressed original can be smaller than the picture encoded again.
    if (walk.whole && walk.picture.size() < encoded.bytes.size())
        encoded.bytes = std::move(walk.picture);
    return encoded;
}

// Writes `bytes` as `folder`/`name`: beside its place first, then renamed into it, so a reader
// never sees half a picture.
void writePictureFile(const std::string &folder, const std::string &name, const std::string &bytes)
{
    const std::filesystem::path target = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(folder);
    if (std::filesystem::is_regular_file(target))
        return;
    std::string temp = (std::filesystem::path(folder) / ".upload-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a file in the images folder");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("cannot write a picture to the images folder");
    }
}

} // namespace

EncodedPicture storablePicture(std::string_view file)
{
    if (file.size() > kMaxPictureBytes)
        throw badInput("图片文件不能超过" + std::to_string(kMaxPictureBytes / (1024 * 1024)) + "MB");
    if (startsWith(file, "\x89PNG\r\n\x1a\n"))
        return preparePng(file);
    if (startsWith(file, "\xFF\xD8\xFF"))
        return prepareJpeg(file);
    throw notAPicture();
}

std::string issuedPictureName(long long shopId, const EncodedPicture &picture)
{
    ensureSodium();
    // The shop is hashed too, so equal pictures of two shops get unrelated names.
    const std::string shop = std::to_string(shopId);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(shop.data()), shop.size() + 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(picture.bytes.data()),
                              picture.bytes.size());
    unsigned char hash[kHashBytes];
    crypto_generichash_final(&state, hash, sizeof hash);
    char hex[kHashBytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return shop + "-" + hex + picture.extension;
}

std::optional<long long> issuedPictureShop(std::string_view name)
{
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 18)
        return std::nullopt;
    const std::string_view shop = name.substr(0, dash);
    const std::string_view rest = name.substr(dash + 1);
    if (rest.size() != kHashBytes * 2 + 4 ||
        (rest.substr(kHashBytes * 2) != ".png" && rest.substr(kHashBytes * 2) != ".jpg"))
        return std::nullopt;
    for (char c : shop)
        if (c < '0' || c > '9')
            return std::nullopt;
    for (char c : rest.substr(0, kHashBytes * 2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    if (shop.size() > 1 && shop.front() == '0')
        return std::nullopt;
    return std::stoll(std::string(shop));
}

std::string storePicture(Database::Lease &lease, const std::string &folder, long long shopId,
                         std::string_view file, long long now)
{
    const EncodedPicture picture = storablePicture(file);
    const std::string name = issuedPictureName(shopId, picture);
    const std::lock_guard lock(g_pictureFiles);
    // Recorded first: a file is only ever served or swept through its record.
    PictureRepository(lease).record(name, shopId, now);
    writePictureFile(folder, name, picture.bytes);
    return name;
}

std::optional<long long> storedPictureShop(Database::Lease &lease, const std::string &name)
{
    // An issued name starts with its shop, so the record is found by shop and name.
    const std::optional<long long> shop = issuedPictureShop(name);
    if (!shop || !PictureRepository(lease).isRecorded(*shop, name))
        return std::nullopt;
    return shop;
}

std::vector<std::string> removeUnnamedPictures(Database::Lease &lease, const std::string &folder,
                                               long long cutoff)
{
    PictureRepository pictures(lease);
    std::vector<std::string> removed;
    for (const auto &[shopId, name] : pictures.unnamedBefore(cutoff)) {
        const std::lock_guard lock(g_pictureFiles);
        // Checked again as the record goes: a record may have named it, or it was uploaded again.
        if (!pictures.forgetIfUnnamed(shopId, name, cutoff))
            continue;
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(folder) / name, ec);
        if (ec)
            std::cerr << "zhangfang-server: cannot remove the unused picture " << name << ": " << ec.message()
                      << std::endl;
        removed.push_back(name);
    }
    return removed;
}

void recordStoredPictures(Database::Lease &lease, const std::string &folder, long long now)
{
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return;
    PictureRepository pictures(lease);
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (const auto shop = issuedPictureShop(name); shop && entry.is_regular_file(ec))
            pictures.recordIfNew(name, *shop, now);
    }
    if (ec)
        throw std::runtime_error("cannot read the images folder " + folder + ": " + ec.message());
}

void checkPictureFolder(const std::string &folder, const std::string &databaseFile)
{
    if (folder.empty())
        return;
    namespace fs = std::filesystem;
    // Through links and "..", as the files would be reached; lexically where a part is unreadable.
    const auto resolved = [](const fs::path &path) {
        std::error_code ec;
        fs::path out = fs::weakly_canonical(fs::absolute(path), ec);
        std::string text = (ec ? fs::absolute(path).lexically_normal() : out).string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    const std::string pictures = resolved(folder);
    const std::string database = resolved(fs::path(resolved(databaseFile)).parent_path());
    if (pictures == database)
        throw std::runtime_error("图片文件夹（--images " + folder + "）不能是数据库文件所在的文件夹 " +
                                 database + "：请另设一个只放图片的文件夹");
}

} // namespace zf
