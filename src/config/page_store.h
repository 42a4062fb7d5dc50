#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/local_origin.h"

namespace mirval::config {

// One file of the page store: its URL path ("/index.html") and the whole file as one brotli
// stream (RFC 7932).
struct EmbeddedAsset {
  std::string_view path;
  std::span<const unsigned char> data;
  std::size_t size;  // of the file once decompressed
};

// The twelve files of the offline folder, sorted by path; generated at build time.
std::span<const EmbeddedAsset> embedded_assets();

// Any thread. The file stored under exactly `path` (leading "/" included), decompressed into a
// new buffer; none when no file has that path or its stream is damaged.
std::optional<std::string> asset_lookup(std::string_view path);
std::optional<std::string> asset_lookup(std::span<const EmbeddedAsset> table,
                                        std::string_view path);

// Any thread. The local origin's answer to a request for `path` (the path of the request URL,
// without its query): the first stored file among the path itself, the path with ".html", the
// path with "/index.html" and "/index.html", with status 200 and its content type; status 500
// with "asset not found: " and the path when not even the start page is stored.
platform::LocalResponse serve_local_path(std::string_view path);
platform::LocalResponse serve_local_path(std::span<const EmbeddedAsset> table,
                                         std::string_view path);

// The content type of a served file: from its first bytes where they show a PNG, JPEG or MP4
// file, otherwise from the extension of `path` ("text/html" for ".html" and for any extension
// that is not a known one).
std::string content_type_for(std::string_view bytes, std::string_view path);

// A whole brotli stream that decodes to exactly `size` bytes; none when the stream is
// malformed, ends early, carries trailing bytes or has another length.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream,
                                             std::size_t size);

// The Content-Security-Policy of every local page: no page of any origin may frame it, and it
// loads only from the local origin, but for the start page's probe of `web_origin`.
std::string local_page_policy(std::string_view web_origin);

}  // namespace mirval::config
