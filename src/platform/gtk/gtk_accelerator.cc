/*
 * Turns accelerator text such as "Ctrl+Shift+Space" into modifier bits and an X keysym name.
 * parse_accelerator cuts the text at each "+", looks each piece up case-insensitively among the
 * modifier names, and passes any other piece to key_name, which maps single letters and digits,
 * the named keys and F1 to F24. The key must be the last piece, and there must be exactly one.
 */
#include "platform/gtk/gtk_accelerator.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace mirval::platform::gtk {
namespace {

// Several spellings share one bit, so "Ctrl+Control+K" sets Control once and still parses.
constexpr std::array<std::pair<std::string_view, Modifier>, 12> MODIFIERS{{
    {"ctrl", Modifier::Control},
    {"control", Modifier::Control},
    {"cmdorctrl", Modifier::Control},
    {"commandorcontrol", Modifier::Control},
    {"shift", Modifier::Shift},
    {"alt", Modifier::Alt},
    {"option", Modifier::Alt},
    {"super", Modifier::Super},
    {"meta", Modifier::Super},
    {"cmd", Modifier::Super},
    {"command", Modifier::Super},
    {"win", Modifier::Super},
}};

// Key names as the program writes them (the DOM's "ArrowLeft" among them) and their X keysyms.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> NAMED_KEYS{{
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Prior"},
    {"pagedown", "Next"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"equal", "equal"},
    {"comma", "comma"},
    {"period", "period"},
}};

std::optional<std::string> key_name(std::string_view token) {
  // Letters are lowercased by their ASCII offset, so "K" gives "k"; punctuation such as ","
  // returns none and must be written by name ("Comma").
  if (token.size() == 1) {
    const char c = token[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c + 32));
    return std::nullopt;
  }
  const std::string lower = ascii_lower(token);
  for (const auto& [name, keysym] : NAMED_KEYS) {
    if (lower == name) return std::string(keysym);
  }
  // F1 to F24.
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < lower.size(); ++i) {
      if (lower[i] < '0' || lower[i] > '9') return std::nullopt;
      n = n * 10 + (lower[i] - '0');
    }
    if (n >= 1 && n <= 24 && lower[1] != '0') return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const Error invalid("invalid accelerator: " + std::string(text));
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  // The `<=` lets a trailing empty piece be read, so "Ctrl+" yields an empty token and is refused.
  while (start <= text.size()) {
    auto plus = text.find('+', start);
    std::string_view token =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // A "+" key is written as "Plus"; an empty token is a stray separator.
    if (token.empty() || have_key) return invalid;
    bool is_modifier = false;
    const std::string lower = ascii_lower(token);
    for (const auto& [name, bit] : MODIFIERS) {
      if (lower == name) {
        out.modifiers |= static_cast<std::uint8_t>(bit);
        is_modifier = true;
        break;
      }
    }
    // A piece after the key, as in "K+Ctrl", is refused at the top of the loop because have_key is
    // already set.
    if (!is_modifier) {
      auto key = key_name(token);
      if (!key) return invalid;
      out.key = *key;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone, as in "Ctrl+Shift", name no key and are invalid.
  if (!have_key) return invalid;
  return out;
}

}  // namespace mirval::platform::gtk
