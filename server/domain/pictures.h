#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zf {

/// The largest picture file a shop may store.
inline constexpr std::size_t kMaxPictureBytes = 2 * 1024 * 1024;
/// The most pixels a stored picture may have (a 16-megapixel photo), so a small file that
/// claims a huge size cannot make the service allocate gigabytes while decoding it.
inline constexpr std::size_t kMaxPicturePixels = 16 * 1024 * 1024;

/// A picture encoded again from its pixels alone.
struct EncodedPicture
{
    std::string bytes;
    std::string extension; ///< ".png" or ".jpg"
};

/// Decodes a PNG or JPEG file and encodes its pixels again in the same format, so nothing of
/// the original file but the picture survives (no text chunks, EXIF, comments or trailing
/// bytes). Throws DomainError BadInput for anything else, for a file over kMaxPictureBytes and
/// for more than kMaxPicturePixels.
EncodedPicture reencodePicture(std::string_view file);

/// The name a shop's picture is stored under: the shop id, "-", 32 hex digits of a hash of the
/// shop and the picture, and the extension ("7-0123…cdef.png").
std::string issuedPictureName(long long shopId, const EncodedPicture &picture);

/// The shop a name has the form of an issued name for; nothing for any other name (older,
/// hand-placed pictures such as the demo's).
std::optional<long long> issuedPictureShop(std::string_view name);

/// Re-encodes the file and stores it in `folder` under its issued name (written whole or not
/// at all; the same picture stored twice is one file). Returns the name.
std::string storePicture(const std::string &folder, long long shopId, std::string_view file);

} // namespace zf
