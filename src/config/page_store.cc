#include "config/page_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "common/percent_encoding.h"
#include "common/text.h"

#include <brotli/decode.h>

namespace mirval::config {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Only the kinds a stored file can be; the rest of the local origin's files are pages.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> EXTENSION_TYPES = {{
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"mp4", "video/mp4"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
}};

std::string_view sniffed_type(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  // An ISO base media file opens with its "ftyp" box: a 32-bit size, then the type.
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") return "video/mp4";
  return {};
}

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream,
                                             std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out(size, '\0');
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                             &available_out, &next_out, nullptr);
  // Anything short of one complete stream that fills the buffer exactly counts as damage:
  // NEEDS_MORE_INPUT is a stream that ends early, NEEDS_MORE_OUTPUT one longer than recorded.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
    return std::nullopt;
  return out;
}

std::optional<std::string> asset_lookup(std::span<const EmbeddedAsset> table,
                                        std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return std::nullopt;
  return brotli_decompress(it->data, it->size);
}

std::optional<std::string> asset_lookup(std::string_view path) {
  return asset_lookup(embedded_assets(), path);
}

std::string content_type_for(std::string_view bytes, std::string_view path) {
  if (auto sniffed = sniffed_type(bytes); !sniffed.empty()) return std::string(sniffed);
  std::string_view name =
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension = ascii_lower(name.substr(dot + 1));
    for (const auto& [known, type] : EXTENSION_TYPES) {
      if (extension == known) return std::string(type);
    }
  }
  return "text/html";
}

platform::LocalResponse serve_local_path(std::span<const EmbeddedAsset> table,
                                         std::string_view request_path) {
  // 1. One trailing "/" goes, then the path is percent-decoded as UTF-8.
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  std::string path = lossy_utf8(percent_decode(request_path));
  // 2. The root is the start page; otherwise one leading "/" goes.
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // 3. The first candidate that is stored is served. The content type follows the file that
  // is served, so a missing image answered with the start page is served as a page.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    if (auto bytes = asset_lookup(table, key)) {
      platform::LocalResponse response;
      response.status = 200;
      response.content_type = content_type_for(*bytes, key);
      // Pages are served exactly as stored: no policy text or script goes into them.
      response.body = std::move(*bytes);
      return response;
    }
  }
  platform::LocalResponse response;
  response.status = 500;
  response.content_type = "text/plain";
  response.body = "asset not found: " + path;
  return response;
}

platform::LocalResponse serve_local_path(std::string_view path) {
  return serve_local_path(embedded_assets(), path);
}

std::string local_page_policy(std::string_view web_origin) {
  // The pages keep their script and style inline; the start page plays its video from a blob
  // and the approval page shows the avatar as a data: image. A data: frame has an origin of its
  // own and no bridge, as for any page.
  return "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; media-src 'self' blob:; frame-src data:; connect-src 'self' " +
         std::string(web_origin) + "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

}  // namespace mirval::config
