#pragma once

#include "store/database.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zf {

/// The largest picture file a shop may store.
inline constexpr std::size_t kMaxPictureBytes = 2 * 1024 * 1024;
/// The most pixels a stored picture may have (a 16-megapixel photo), so a small file that
/// claims a huge size cannot make the service allocate gigabytes while decoding it.
inline constexpr std::size_t kMaxPicturePixels = 16 * 1024 * 1024;
/// The most scans a progressive JPEG may have. Each scan costs a pass over the whole picture,
/// and one scan repeated thousands of times is a valid file: encoders write about ten.
inline constexpr int kMaxJpegScans = 64;

/// A picture ready to be stored.
struct EncodedPicture
{
    std::string bytes;
    std::string extension; ///< ".png" or ".jpg"
};

/// Decodes a PNG or JPEG file whole and returns what is stored of it: its pixels encoded again
/// in the same format, or, when that would be larger, the original's own picture data with
/// everything else left out. Either way nothing of the original file but the picture survives
/// (no text chunks, EXIF, comments or trailing bytes). Throws DomainError BadInput for
/// anything else, for a file over kMaxPictureBytes, for more than kMaxPicturePixels, for a
/// JPEG of more than kMaxJpegScans scans and for a file its decoder finds cut short or corrupt.
EncodedPicture storablePicture(std::string_view file);

/// The name a shop's picture is stored under: the shop id, "-", 32 hex digits of a hash of the
/// shop and the picture, and the extension ("7-0123…cdef.png").
std::string issuedPictureName(long long shopId, const EncodedPicture &picture);

/// The shop a name has the form of an issued name for; nothing for any other name.
std::optional<long long> issuedPictureShop(std::string_view name);

/// Prepares the file as storablePicture does, records its name as uploaded by the shop at
/// `now`, and writes it into `folder` (whole or not at all; the same picture stored twice is
/// one file). Returns the name.
std::string storePicture(Database::Lease &lease, const std::string &folder, long long shopId,
                         std::string_view file, long long now);

/// The shop a picture stored by the service was uploaded by; nothing for any other name.
std::optional<long long> storedPictureShop(Database::Lease &lease, const std::string &name);

/// Removes the pictures of `folder` uploaded before `cutoff` that no record names: their
/// files and their records. A picture a record names is never removed. Returns their names.
std::vector<std::string> removeUnnamedPictures(Database::Lease &lease, const std::string &folder,
                                               long long cutoff);

/// Records the pictures already in `folder` under an issued name (stored before uploads were
/// recorded) as uploaded at `now`, so they stay served and are swept like any upload.
void recordStoredPictures(Database::Lease &lease, const std::string &folder, long long now);

/// Refuses (std::runtime_error) a pictures folder that is the folder of the SQLite database
/// file `databaseFile`, whose files would then be served and swept as pictures.
void checkPictureFolder(const std::string &folder, const std::string &databaseFile);

} // namespace zf
