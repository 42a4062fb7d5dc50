/*
 * Table-driven checks of parse_accelerator. Each case gives the text, whether it parses, and the
 * expected modifier bits and key name. A failure must report "invalid accelerator: " followed by
 * the exact input. A success must name a key that GDK resolves to a real keysym. The cases cover
 * the tray's choices and modifier names in any case. They also cover names turned into X keysym
 * names, such as "PageDown" to "Next" and "ArrowLeft" to "Left", and malformed strings.
 */
#include "platform/gtk/gtk_accelerator.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace mirval::platform::gtk {
namespace {

// The modifiers are cast to bytes so they can be OR-ed into the expected mask, for example CTRL |
// SHIFT for "Ctrl+Shift+Space".
constexpr std::uint8_t CTRL = static_cast<std::uint8_t>(Modifier::Control);
constexpr std::uint8_t SHIFT = static_cast<std::uint8_t>(Modifier::Shift);
constexpr std::uint8_t ALT = static_cast<std::uint8_t>(Modifier::Alt);
constexpr std::uint8_t SUPER = static_cast<std::uint8_t>(Modifier::Super);

struct AcceleratorCase {
  const char* name;
  const char* text;
  bool ok;
  // These defaults let a failing case give only its name, text and ok.
  std::uint8_t modifiers = 0;
  const char* key = "";
};

class Accelerators : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerators, Parse) {
  const auto& c = GetParam();
  auto parsed = parse_accelerator(c.text);
  // Stopping here keeps the checks below from reading a value out of an error result, or an error
  // out of a value.
  ASSERT_EQ(parsed.has_value(), c.ok);
  if (!c.ok) {
    EXPECT_EQ(parsed.error().message, std::string("invalid accelerator: ") + c.text);
    return;
  }
  EXPECT_EQ(parsed->modifiers, c.modifiers);
  EXPECT_EQ(parsed->key, c.key);
  // The menus show the key through its keysym: a name X does not know shows nothing.
  EXPECT_NE(gdk_keyval_from_name(parsed->key.c_str()), static_cast<guint>(GDK_KEY_VoidSymbol))
      << parsed->key;
}

// The callback makes each case's name the test's suffix, so the names must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Accelerators,
    ::testing::Values(
        // The tray's three choices.
        AcceleratorCase{"CtrlShiftSpace", "Ctrl+Shift+Space", true, CTRL | SHIFT, "space"},
        AcceleratorCase{"AltSpace", "Alt+Space", true, ALT, "space"},
        AcceleratorCase{"CtrlAltSpace", "Ctrl+Alt+Space", true, CTRL | ALT, "space"},
        AcceleratorCase{"CmdOrCtrlLetter", "CmdOrCtrl+K", true, CTRL, "k"},
        AcceleratorCase{"CaseIgnored", "ctrl+SHIFT+space", true, CTRL | SHIFT, "space"},
        AcceleratorCase{"SuperFunctionKey", "Super+F12", true, SUPER, "F12"},
        AcceleratorCase{"NamedKey", "Ctrl+PageDown", true, CTRL, "Next"},
        AcceleratorCase{"Digit", "Alt+7", true, ALT, "7"},
        AcceleratorCase{"KeyAlone", "F5", true, 0, "F5"},
        // The app menu's zoom and history keys.
        AcceleratorCase{"Equal", "CmdOrCtrl+Equal", true, CTRL, "equal"},
        AcceleratorCase{"Minus", "CmdOrCtrl+Minus", true, CTRL, "minus"},
        AcceleratorCase{"Comma", "CmdOrCtrl+Comma", true, CTRL, "comma"},
        AcceleratorCase{"ArrowLeft", "Alt+ArrowLeft", true, ALT, "Left"},
        AcceleratorCase{"ArrowRight", "Alt+ArrowRight", true, ALT, "Right"},
        AcceleratorCase{"ArrowUp", "Alt+ArrowUp", true, ALT, "Up"},
        AcceleratorCase{"ArrowDown", "Alt+ArrowDown", true, ALT, "Down"},
        AcceleratorCase{"Empty", "", false}, AcceleratorCase{"OnlyModifiers", "Ctrl+Shift", false},
        AcceleratorCase{"TwoKeys", "Ctrl+A+B", false},
        AcceleratorCase{"TrailingPlus", "Ctrl+", false},
        AcceleratorCase{"DoublePlus", "Ctrl++Space", false},
        AcceleratorCase{"UnknownKey", "Ctrl+Spacebar", false},
        AcceleratorCase{"FunctionKeyOutOfRange", "F25", false},
        AcceleratorCase{"FunctionKeyZero", "F0", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::platform::gtk
