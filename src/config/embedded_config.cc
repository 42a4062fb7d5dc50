/*
 * Provides the compiled-in identity, version parsing and build numbering, the start-up
 * configuration and PNG decoding for the window icon. build_context fills an EmbeddedConfig whose
 * services JSON deep_link_schemes later walks. decode_png feeds libpng from memory through
 * read_png_bytes, and any libpng error longjmps back to its setjmp, which frees the decoder and
 * returns an error.
 */
#include "config/embedded_config.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

#include "common/number.h"
#include "config/embedded_files.h"

namespace mirval::config {

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    // The first two parts end at a dot and the last takes the rest, so "1.2" fails.
    std::size_t end = i < 2 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view digits = text.substr(0, end);
    // Leading zeros are not allowed in semantic versions.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    auto n = parse_unsigned(digits);
    if (!n) return std::nullopt;
    *parts[i] = *n;
    // Drops the dot as well, except after the final part.
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return v;
}

std::uint64_t build_number(const SemanticVersion& version) {
  // For 1.2.53: (2 − 1) × 100 + 53 = 153.
  if (version.major == 1 && version.minor >= 1) return (version.minor - 1) * 100 + version.patch;
  return version.patch;
}

std::string_view update_platform() { return MIRVAL_UPDATE_PLATFORM; }

AppIdentity app_identity() {
  AppIdentity id;
  id.product_name = "MIRVAL";
  id.version = "1.2.53";
  id.semantic_version = *parse_semantic_version(id.version);
  id.identifier = "com.mirval.desktop";
  id.description = "MIRVAL - your AI employee on the desktop";
  id.authors = "MIRVAL";
  id.package_name = "mirval-desktop";
  return id;
}

std::vector<std::string> EmbeddedConfig::deep_link_schemes() const {
  std::vector<std::string> out;
  // A missing level, or a schemes value that is not an array, yields an empty list; non-string
  // entries are skipped.
  auto it = services.find("deep-link");
  if (it == services.end()) return out;
  auto desktop = it->find("desktop");
  if (desktop == it->end()) return out;
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return out;
  for (const auto& s : *schemes) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

namespace {

// Read cursor over the caller's bytes; offset counts bytes already handed to libpng.
struct PngReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset = 0;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // png_error does not return: it longjmps to decode_png's handler, so no copy reads past the end.
  if (reader->offset + length > reader->size) png_error(png, "truncated PNG");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

}  // namespace

Result<RgbaImage> decode_png(const unsigned char* data, std::size_t size) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return Error("not a PNG image");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return Error("PNG decoder unavailable");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Error("PNG decoder unavailable");
  }
  // Declared before setjmp so a longjmp from libpng leaves them in a defined state.
  RgbaImage image;
  std::vector<png_bytep> rows;
  PngReader reader{data, size};
  // Both structs are destroyed on this error path, as on success.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Error("invalid PNG image");
  }
  png_set_read_fn(png, &reader, read_png_bytes);
  png_read_info(png, info);
  // Together these give four 8-bit channels a pixel: palettes and low depths expand, 16-bit drops
  // to 8, grey becomes RGB and an opaque alpha is appended.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  // One contiguous buffer, 4 bytes a pixel: 512 × 512 × 4 = 1,048,576 bytes.
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  rows.resize(static_cast<std::size_t>(image.height));
  // Row pointers into that buffer, width × 4 bytes apart, let png_read_image fill it in place.
  for (int y = 0; y < image.height; ++y)
    rows[y] = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

Result<EmbeddedConfig> build_context() {
  EmbeddedConfig config;
  config.identity = app_identity();
  config.frontend_dist = "../offline";
  config.bundle_icons = {"icons/16x16.png",   "icons/32x32.png",   "icons/48x48.png",
                         "icons/64x64.png",   "icons/128x128.png", "icons/256x256.png",
                         "icons/512x512.png", "icons/icon.ico"};
  // Yields {"deep-link":{"desktop":{"schemes":["mirval"]}}}, the path deep_link_schemes reads.
  config.services = json{{"deep-link", {{"desktop", {{"schemes", json::array({"mirval"})}}}}}};
  return config;
}

Result<RgbaImage> default_window_icon() {
  return decode_png(embedded::app_icon_png, embedded::app_icon_png_size);
}

Result<EmbeddedConfig> make_context() { return build_context(); }

}  // namespace mirval::config
