#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kestrelon {
namespace {

std::string_view content_type_of(std::string_view path) {
    if (path.ends_with(".html")) return "text/html; charset=utf-8";
    if (path.ends_with(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    // A short result would mean the table and the data disagree: serve nothing rather
    // than a cut page.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
    return out;
}

const EmbeddedAsset* find_asset(std::string_view path) {
    for (const EmbeddedAsset& asset : embedded_assets()) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

}  // namespace

std::optional<platform::ServedAsset> serve_asset(std::string_view path) {
    const EmbeddedAsset* asset = find_asset(path);
    if (asset == nullptr) asset = find_asset("/index.html");
    if (asset == nullptr) return std::nullopt;
    auto bytes = decompress(*asset);
    if (!bytes) return std::nullopt;
    return platform::ServedAsset{std::move(*bytes), std::string(content_type_of(asset->path))};
}

}  // namespace kestrelon
