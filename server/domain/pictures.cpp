#include "domain/pictures.h"

#include "domain/accounts.h"
#include "domain/errors.h"

#include <png.h>
#include <sodium.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace zf {

namespace {

constexpr std::size_t kHashBytes = 16;

DomainError notAPicture()
{
    return badInput("图片只能是PNG或JPEG文件，这个文件无法作为图片读取");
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

EncodedPicture reencodePng(std::string_view file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        throw notAPicture();
    // png_image_free is harmless after a finish or a failure; it releases what reading holds.
    const std::unique_ptr<png_image, void (*)(png_image *)> release(&image, [](png_image *i) { png_image_free(i); });
    checkSize(image.width, image.height);
    image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        throw notAPicture();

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
    return encoded;
}

using TurboHandle = std::unique_ptr<void, int (*)(tjhandle)>;

EncodedPicture reencodeJpeg(std::string_view file)
{
    const TurboHandle decoder(tjInitDecompress(), tjDestroy);
    if (!decoder)
        throw std::runtime_error("TurboJPEG did not start");
    auto *data = reinterpret_cast<const unsigned char *>(file.data());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, file.size(), &width, &height, &subsampling, &colourspace) != 0)
        throw notAPicture();
    checkSize(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // Warnings (stray bytes after the picture) still give the whole picture; errors do not.
    if (tjDecompress2(decoder.get(), data, file.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        throw notAPicture();

    const TurboHandle encoder(tjInitCompress(), tjDestroy);
    if (!encoder)
        throw std::runtime_error("TurboJPEG did not start");
    unsigned char *out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.get(), rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0) {
        tjFree(out);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(encoder.get()));
    }
    EncodedPicture encoded{std::string(reinterpret_cast<const char *>(out), size), ".jpg"};
    tjFree(out);
    return encoded;
}

} // namespace

EncodedPicture reencodePicture(std::string_view file)
{
    if (file.size() > kMaxPictureBytes)
        throw badInput("图片文件不能超过" + std::to_string(kMaxPictureBytes / (1024 * 1024)) + "MB");
    if (startsWith(file, "\x89PNG\r\n\x1a\n"))
        return reencodePng(file);
    if (startsWith(file, "\xFF\xD8\xFF"))
        return reencodeJpeg(file);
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
    if (rest.size() != kHashBytes * 2 + 4 || (rest.substr(kHashBytes * 2) != ".png" && rest.substr(kHashBytes * 2) != ".jpg"))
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

std::string storePicture(const std::string &folder, long long shopId, std::string_view file)
{
    const EncodedPicture picture = reencodePicture(file);
    const std::string name = issuedPictureName(shopId, picture);
    const std::filesystem::path target = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(folder);
    if (std::filesystem::is_regular_file(target))
        return name;
    // Written beside its place and renamed into it, so a reader never sees half a picture.
    std::string temp = (std::filesystem::path(folder) / ".upload-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a file in the images folder");
    std::size_t written = 0;
    while (written < picture.bytes.size()) {
        const ssize_t n = ::write(fd, picture.bytes.data() + written, picture.bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == picture.bytes.size() && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("cannot write a picture to the images folder");
    }
    return name;
}

} // namespace zf
