#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "common/result.h"
#include "config/command_table.h"

namespace mirval {

// Where one call's arguments come from: the JSON value the page sent, or a raw byte body, which
// has no named members at all.
struct ArgSource {
  std::string_view command;
  const json& arguments;
  bool bytes_payload = false;
};

// One reader per argument kind. Each looks its key up exactly (no other spelling matches), keeps
// integers, unsigned integers and floats apart, and fails with the shell's "invalid args" text:
//   invalid args `dir` for command `fs_list`: command fs_list missing required key dir
// When the arguments are not an object, every key counts as missing.
Result<std::string> string_arg(const ArgSource& source, std::string_view key);
Result<std::optional<std::string>> optional_string_arg(const ArgSource& source,
                                                       std::string_view key);
Result<bool> bool_arg(const ArgSource& source, std::string_view key);
Result<std::optional<bool>> optional_bool_arg(const ArgSource& source, std::string_view key);
Result<double> number_arg(const ArgSource& source, std::string_view key);
Result<std::int64_t> integer_arg(const ArgSource& source, std::string_view key);
Result<std::uint64_t> unsigned_arg(const ArgSource& source, std::string_view key);
Result<json> value_arg(const ArgSource& source, std::string_view key);

// The JSON reader's description of a value found where another kind was expected: "null",
// "boolean `true`", "integer `-1`", "floating point `2.5`", "string \"10\"", "sequence", "map".
std::string describe_json_value(const json& value);

// A double as the JSON reader prints it in those descriptions: the shortest digits that read
// back, always with a fraction or an exponent ("2.0", "0.001", "1e20", "1.5e-7").
std::string reader_float_text(double value);

// The arguments of one call, read in table order and held by kind. An accessor asked for a key
// or kind the command's row does not list is a wiring fault and ends the process.
class CommandArgs {
 public:
  using Value =
      std::variant<std::monostate, std::string, bool, double, std::int64_t, std::uint64_t, json>;

  explicit CommandArgs(const CommandSpec& spec) : m_spec(&spec) {}

  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  double number(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  const json& value(std::string_view key) const;

  const CommandSpec& spec() const { return *m_spec; }

 private:
  friend Result<CommandArgs> read_command_args(const CommandSpec& spec, const ArgSource& source);

  const Value& slot(std::string_view key, ArgKind kind) const;

  const CommandSpec* m_spec;
  std::array<Value, MAX_COMMAND_ARGS> m_values{};
};

// Reads every argument of `spec` in its reading order; the first one that cannot be read ends
// the reading with its error, and no later key is looked at.
Result<CommandArgs> read_command_args(const CommandSpec& spec, const ArgSource& source);

}  // namespace mirval
