#include "updates/zip_archive.h"

#include <zlib.h>

#include <cstdint>
#include <optional>

namespace kestrelon {
namespace {

constexpr const char* invalid_format = "invalid updater binary format";
// An installer beyond this size is not believed, whatever the archive claims.
constexpr std::uint32_t max_entry_bytes = 1024u * 1024u * 1024u;

std::uint32_t read_le(std::string_view data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

std::optional<std::string> inflate_raw(std::string_view compressed, std::uint32_t size) {
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    bool complete = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return out;
}

// One entry's contents from its local header at `offset`, or nothing when damaged.
std::optional<std::string> read_entry(std::string_view archive, std::uint32_t offset, std::uint16_t method,
                                      std::uint32_t compressed_size, std::uint32_t size, std::uint32_t crc) {
    if (size > max_entry_bytes || offset > archive.size() || archive.size() - offset < 30 ||
        read_le(archive, offset, 4) != 0x04034b50)
        return std::nullopt;
    std::size_t data_at = std::size_t{offset} + 30 + read_le(archive, offset + 26, 2) + read_le(archive, offset + 28, 2);
    if (data_at > archive.size() || archive.size() - data_at < compressed_size) return std::nullopt;
    auto compressed = archive.substr(data_at, compressed_size);

    std::optional<std::string> contents;
    if (method == 0 && compressed_size == size) contents = std::string(compressed);
    else if (method == 8) contents = inflate_raw(compressed, size);
    if (!contents) return std::nullopt;
    auto actual = crc32(0L, reinterpret_cast<const Bytef*>(contents->data()), static_cast<uInt>(contents->size()));
    if (actual != crc) return std::nullopt;
    return contents;
}

}  // namespace

Result<ExtractedInstaller> extract_installer(std::string_view archive) {
    // The end-of-central-directory record is within the last 22 + 65535 bytes.
    if (archive.size() < 22) return fail(invalid_format);
    std::size_t end_at = std::string_view::npos;
    std::size_t lowest = archive.size() > 22 + 65535 ? archive.size() - 22 - 65535 : 0;
    for (std::size_t at = archive.size() - 22 + 1; at-- > lowest;) {
        if (read_le(archive, at, 4) == 0x06054b50) {
            end_at = at;
            break;
        }
    }
    if (end_at == std::string_view::npos) return fail(invalid_format);

    std::uint32_t entries = read_le(archive, end_at + 10, 2);
    std::size_t at = read_le(archive, end_at + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at > archive.size() || archive.size() - at < 46 || read_le(archive, at, 4) != 0x02014b50)
            return fail(invalid_format);
        auto method = static_cast<std::uint16_t>(read_le(archive, at + 10, 2));
        auto crc = read_le(archive, at + 16, 4);
        auto compressed_size = read_le(archive, at + 20, 4);
        auto size = read_le(archive, at + 24, 4);
        std::size_t name_length = read_le(archive, at + 28, 2);
        std::size_t extra_length = read_le(archive, at + 30, 2);
        std::size_t comment_length = read_le(archive, at + 32, 2);
        auto offset = read_le(archive, at + 42, 4);
        bool is_folder = name_length > 0 && at + 46 + name_length <= archive.size() &&
                         archive[at + 46 + name_length - 1] == '/';
        at += 46 + name_length + extra_length + comment_length;
        if (is_folder || size == 0) continue;

        auto contents = read_entry(archive, offset, method, compressed_size, size, crc);
        if (!contents) return fail(invalid_format);
        auto kind = recognise_package(*contents);
        if (kind && *kind != PackageKind::zip) return ExtractedInstaller{*kind, std::move(*contents)};
    }
    return fail(invalid_format);
}

}  // namespace kestrelon
