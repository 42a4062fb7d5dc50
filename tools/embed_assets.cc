// Build-time tool: compresses the page store's files with brotli and writes the C++ table that
// the program serves them from.
//
//   embed_assets --root <dir> --out <file.cc> <path>...
//
// Each <path> is relative to <dir> and becomes the key "/<path>". The table is sorted by key so
// that the lookup can bisect.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace {

struct Asset {
  std::string key;
  std::string bytes;
  std::string compressed;
};

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool is_text(const std::string& key) {
  return key.size() > 5 && key.compare(key.size() - 5, 5, ".html") == 0;
}

// Writes bits least significant first, as brotli streams are read (RFC 7932 section 2).
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : m_out(out) {}
  void bits(unsigned value, int count) {
    for (int i = 0; i < count; ++i) {
      if (m_used == 0) m_out.push_back('\0');
      if ((value >> i) & 1u) m_out.back() = static_cast<char>(m_out.back() | (1u << m_used));
      m_used = (m_used + 1) % 8;
    }
  }
  void align() { m_used = 0; }

 private:
  std::string& m_out;
  int m_used = 0;
};

// A stream of uncompressed meta-blocks (RFC 7932 section 9.2), so that decoding is a copy:
// images and video do not shrink, and the encoder might still spend effort on them.
std::string store_uncompressed(const std::string& bytes) {
  constexpr std::size_t BLOCK = 1 << 16;  // MLEN − 1 always fits four nibbles
  std::string out;
  BitWriter w(out);
  w.bits(1, 1);  // WBITS = 17 + 5 = 22
  w.bits(5, 3);
  for (std::size_t at = 0; at < bytes.size(); at += BLOCK) {
    std::size_t length = std::min(BLOCK, bytes.size() - at);
    w.bits(0, 1);                                   // ISLAST
    w.bits(0, 2);                                   // MNIBBLES = 4
    w.bits(static_cast<unsigned>(length - 1), 16);  // MLEN − 1
    w.bits(1, 1);                                   // ISUNCOMPRESSED
    w.align();
    out.append(bytes, at, length);
  }
  w.bits(1, 1);  // ISLAST
  w.bits(1, 1);  // ISLASTEMPTY
  return out;
}

bool compress(Asset& asset) {
  if (!is_text(asset.key)) {
    asset.compressed = store_uncompressed(asset.bytes);
    return true;
  }
  // Each page is one stream with a 22-bit window at the best quality.
  std::size_t size = BrotliEncoderMaxCompressedSize(asset.bytes.size());
  if (size == 0) size = asset.bytes.size() + 1024;
  asset.compressed.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, asset.bytes.size(),
                             reinterpret_cast<const uint8_t*>(asset.bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(asset.compressed.data())))
    return false;
  asset.compressed.resize(size);
  return true;
}

// Bytes as adjacent string literals: printable ASCII as itself, everything else as a
// three-digit octal escape, which cannot run into the next character.
void write_literal(std::ostream& out, const std::string& bytes) {
  constexpr std::size_t LINE = 96;
  std::size_t column = 0;
  out << "  \"";
  for (unsigned char c : bytes) {
    if (column >= LINE) {
      out << "\"\n  \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << "\"";
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, out_path;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      paths.push_back(arg);
    }
  }
  if (root.empty() || out_path.empty() || paths.empty()) {
    std::cerr << "usage: embed_assets --root <dir> --out <file.cc> <path>...\n";
    return 2;
  }

  std::vector<Asset> assets;
  for (const std::string& path : paths) {
    Asset asset;
    asset.key = "/" + path;
    if (!read_whole(root + "/" + path, asset.bytes)) {
      std::cerr << "embed_assets: cannot read " << root << "/" << path << "\n";
      return 1;
    }
    if (!compress(asset)) {
      std::cerr << "embed_assets: cannot compress " << path << "\n";
      return 1;
    }
    assets.push_back(std::move(asset));
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < assets.size(); ++i) {
    if (assets[i - 1].key == assets[i].key) {
      std::cerr << "embed_assets: " << assets[i].key << " listed twice\n";
      return 1;
    }
  }

  std::ostringstream out;
  out << "// Generated by tools/embed_assets.cc from the offline folder. Do not edit.\n"
         "#include \"config/page_store.h\"\n\n"
         "namespace mirval::config {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << ": " << assets[i].bytes.size() << " bytes, "
        << assets[i].compressed.size() << " compressed.\n"
        << "const unsigned char ASSET_" << i << "[] =\n";
    write_literal(out, assets[i].compressed);
    out << ";\n\n";
  }
  out << "const EmbeddedAsset ASSETS[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {" << quoted(assets[i].key) << ", {ASSET_" << i << ", "
        << assets[i].compressed.size() << "}, " << assets[i].bytes.size() << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::span<const EmbeddedAsset> embedded_assets() { return ASSETS; }\n\n"
         "}  // namespace mirval::config\n";

  // Written through a temporary file so that an interrupted build leaves no half table.
  std::string tmp = out_path + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << out.str();
    if (!file) {
      std::cerr << "embed_assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::cerr << "embed_assets: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
