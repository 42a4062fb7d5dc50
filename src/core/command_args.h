#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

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

// One reader per argument kind, with the C++ type it yields. Each looks its key up exactly (no
// other spelling matches), keeps integers, unsigned integers and floats apart, and fails with the
// shell's "invalid args" text:
//   invalid args `dir` for command `fs_list`: command fs_list missing required key dir
// When the arguments are not an object, every key counts as missing.
template <config::ArgKind K>
struct ArgReader;

#define MIRVAL_ARG_READER(KIND, TYPE)                                         \
  template <>                                                                 \
  struct ArgReader<config::ArgKind::KIND> {                                   \
    using Value = TYPE;                                                       \
    static Result<Value> read(const ArgSource& source, std::string_view key); \
  }
MIRVAL_ARG_READER(Text, std::string);
MIRVAL_ARG_READER(OptionalText, std::optional<std::string>);
MIRVAL_ARG_READER(Boolean, bool);
MIRVAL_ARG_READER(OptionalBoolean, std::optional<bool>);
MIRVAL_ARG_READER(Number, double);
MIRVAL_ARG_READER(Integer, std::int64_t);
MIRVAL_ARG_READER(Unsigned, std::uint64_t);
MIRVAL_ARG_READER(Any, json);
#undef MIRVAL_ARG_READER

// The JSON reader's description of a value found where another kind was expected: "null",
// "boolean `true`", "integer `-1`", "floating point `2.5`", "string \"10\"", "sequence", "map".
std::string describe_json_value(const json& value);

// A double as the JSON reader prints it in those descriptions: the shortest digits that read
// back, always with a fraction or an exponent ("2.0", "0.001", "1e20", "1.5e-7").
std::string reader_float_text(double value);

// An argument key as a template argument, so that every read is checked against the command's
// row when it is compiled.
template <std::size_t N>
struct ArgKey {
  char text[N];
  constexpr ArgKey(const char (&key)[N]) { std::copy_n(key, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace command_args_detail {

template <config::CommandId Id, std::size_t I>
using ValueAt = typename ArgReader<config::command_spec(Id).args[I].kind>::Value;

template <config::CommandId Id, typename Indexes>
struct ValuesOf;
template <config::CommandId Id, std::size_t... I>
struct ValuesOf<Id, std::index_sequence<I...>> {
  using type = std::tuple<ValueAt<Id, I>...>;
};

}  // namespace command_args_detail

// The arguments of the command `Id`, read in its row's order and typed by its row's kinds.
// Asking for a key the row does not list does not compile.
template <config::CommandId Id>
class CommandArgs {
 public:
  using Values = typename command_args_detail::ValuesOf<
      Id, std::make_index_sequence<config::command_spec(Id).arg_count>>::type;

  template <ArgKey K>
  const auto& get() const {
    constexpr std::optional<std::size_t> index =
        config::arg_index(config::command_spec(Id), K.view());
    static_assert(index.has_value(), "the command's row lists no such argument");
    return std::get<*index>(m_values);
  }

  // Every value, in the row's order.
  const Values& values() const { return m_values; }

  explicit CommandArgs(Values values) : m_values(std::move(values)) {}

 private:
  Values m_values;
};

// Reads every argument of `Id` in its row's order; the first one that cannot be read ends the
// reading with its error, and no later key is looked at.
template <config::CommandId Id>
Result<CommandArgs<Id>> read_command_args(const ArgSource& source) {
  typename CommandArgs<Id>::Values values{};
  std::optional<Error> failed;
  auto read = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    constexpr config::ArgSpec arg = config::command_spec(Id).args[I];
    auto value = ArgReader<arg.kind>::read(source, arg.key);
    if (!value) {
      failed = std::move(value).error();
      return false;
    }
    std::get<I>(values) = std::move(*value);
    return true;
  };
  // && runs the reads left to right and stops at the first failure.
  auto read_in_order = [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(read(std::integral_constant<std::size_t, I>{}) && ...);
  };
  read_in_order(std::make_index_sequence<config::command_spec(Id).arg_count>{});
  if (failed) return std::move(*failed);
  return CommandArgs<Id>(std::move(values));
}

}  // namespace mirval
