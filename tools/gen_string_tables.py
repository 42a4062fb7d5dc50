#!/usr/bin/env python3
"""Turns src/core/strings/ui_texts.json into the C++ string tables.

Each top-level key of the JSON is one table: {"languages": [...], "entries": [{"field": ...,
<language>: <text>, ...}, ...]}. A table named "ui_strings" becomes a struct `UiStrings` with one
`std::string_view` per entry, in entry order, one constant instance per language
(`UI_STRINGS_EN`, ...), `UI_STRINGS_FIELDS`, the fields by name in the same order, and
`UI_STRINGS_LANGUAGES`, the instances by language code in the table's order. Every table has an
English column, the fallback for any language it lacks.

Every non-ASCII byte is written as a hex escape, so the tables hold exactly the JSON's UTF-8
whatever character sets the compiler assumes.

Usage: gen_string_tables.py INPUT.json OUTPUT.h OUTPUT.cc INCLUDE_NAME
(INCLUDE_NAME is how OUTPUT.cc includes OUTPUT.h, e.g. "core/ui_texts.h").
"""

import json
import keyword
import re
import sys

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
}
IDENTIFIER = re.compile(r"[a-z][a-z0-9_]*\Z")
LANGUAGE = re.compile(r"[a-z]{2}\Z")


class TableError(Exception):
    pass


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def cpp_literal(text):
    """A narrow string literal holding the UTF-8 bytes of `text`."""
    pieces = []
    current = ""
    after_hex = False
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if byte >= 0x80 or byte < 0x20 or byte == 0x7F:
            current += "\\x%02X" % byte
            after_hex = True
            continue
        # A hex escape swallows every hex digit after it, so close the literal first.
        if after_hex and ch in "0123456789abcdefABCDEF":
            pieces.append(current)
            current = ""
        after_hex = False
        if ch in "\\\"":
            current += "\\" + ch
        else:
            current += ch
    pieces.append(current)
    return " ".join('"%s"' % p for p in pieces)


def comment_text(text):
    """`text` fit for a trailing // comment, or None when it could change the code around it."""
    if any(ord(c) < 0x20 or c == "\\" for c in text):
        return None
    return text


def check_table(name, table):
    if not IDENTIFIER.match(name):
        raise TableError("table name %r is not a lower-case identifier" % name)
    languages = table.get("languages")
    entries = table.get("entries")
    if not isinstance(languages, list) or not languages:
        raise TableError("%s: 'languages' must be a non-empty list" % name)
    if not isinstance(entries, list) or not entries:
        raise TableError("%s: 'entries' must be a non-empty list" % name)
    if len(set(languages)) != len(languages):
        raise TableError("%s: a language is listed twice" % name)
    for lang in languages:
        if not isinstance(lang, str) or not LANGUAGE.match(lang):
            raise TableError("%s: language %r is not a two-letter code" % (name, lang))
    if "en" not in languages:
        raise TableError("%s: 'languages' must include the fallback 'en'" % name)
    seen = set()
    for index, entry in enumerate(entries):
        where = "%s entry %d" % (name, index)
        if not isinstance(entry, dict):
            raise TableError("%s: not an object" % where)
        field = entry.get("field")
        if not isinstance(field, str) or not IDENTIFIER.match(field):
            raise TableError("%s: field %r is not a lower-case identifier" % (where, field))
        if field in CPP_KEYWORDS or keyword.iskeyword(field):
            raise TableError("%s: field %r is a keyword" % (where, field))
        if field in seen:
            raise TableError("%s: field %r appears twice" % (where, field))
        seen.add(field)
        if set(entry) != {"field", *languages}:
            raise TableError("%s (%s): keys must be 'field' and exactly %s" %
                             (where, field, ", ".join(languages)))
        for lang in languages:
            text = entry[lang]
            if not isinstance(text, str) or not text:
                raise TableError("%s (%s): %s text must be a non-empty string" %
                                 (where, field, lang))
            if "\0" in text:
                raise TableError("%s (%s): %s text holds a NUL" % (where, field, lang))


def header_for(tables):
    out = [
        "// Generated by tools/gen_string_tables.py from src/core/strings/ui_texts.json.",
        "// Edit the JSON, not this file.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstddef>",
        "#include <string_view>",
        "",
        "namespace mirval {",
        "",
        "// One instance of a table and the language code it is for.",
        "template <typename Texts>",
        "struct TextsInLanguage {",
        "  std::string_view code;",
        "  const Texts* texts;",
        "};",
    ]
    for name, table in tables:
        struct = camel(name)
        upper = name.upper()
        entries = table["entries"]
        first = table["languages"][0]
        out.append("")
        out.append("// One record per language; every instance has the same entries in the same order.")
        out.append("struct %s {" % struct)
        width = max(len(e["field"]) for e in entries) + 1
        for index, entry in enumerate(entries):
            decl = "  std::string_view %s;" % entry["field"]
            note = comment_text(entry[first])
            suffix = "  // %d: %s" % (index, note) if note else "  // %d" % index
            out.append(decl.ljust(len("  std::string_view ;") + width) + suffix)
        out.append("};")
        out.append("")
        out.append("inline constexpr std::size_t %s_COUNT = %d;" % (upper, len(entries)))
        out.append("static_assert(sizeof(%s) == %s_COUNT * sizeof(std::string_view));" %
                   (struct, upper))
        out.append("")
        out.append("struct %sField {" % struct)
        out.append("  std::string_view name;")
        out.append("  std::string_view %s::*member;" % struct)
        out.append("};")
        out.append("")
        out.append("// The fields in entry order, so an entry can be read by its index.")
        out.append("inline constexpr std::array<%sField, %s_COUNT> %s_FIELDS{{" %
                   (struct, upper, upper))
        for entry in entries:
            out.append('    {"%s", &%s::%s},' % (entry["field"], struct, entry["field"]))
        out.append("}};")
        out.append("")
        for lang in table["languages"]:
            out.append("extern const %s %s_%s;" % (struct, upper, lang.upper()))
        out.append("")
        out.append("inline constexpr std::array<TextsInLanguage<%s>, %d> %s_LANGUAGES{{" %
                   (struct, len(table["languages"]), upper))
        for lang in table["languages"]:
            out.append('    {"%s", &%s_%s},' % (lang, upper, lang.upper()))
        out.append("}};")
    out.append("")
    out.append("}  // namespace mirval")
    return "\n".join(out) + "\n"


def source_for(tables, include_name):
    out = [
        "// Generated by tools/gen_string_tables.py from src/core/strings/ui_texts.json.",
        "// Edit the JSON, not this file.",
        '#include "%s"' % include_name,
        "",
        "namespace mirval {",
    ]
    for name, table in tables:
        struct = camel(name)
        upper = name.upper()
        for lang in table["languages"]:
            out.append("")
            out.append("const %s %s_%s{" % (struct, upper, lang.upper()))
            for entry in table["entries"]:
                text = entry[lang]
                line = "    .%s = %s," % (entry["field"], cpp_literal(text))
                # Escaped text is hard to proofread, so the plain text follows it.
                note = comment_text(text)
                if note and not text.isascii():
                    line += "  // " + note
                out.append(line)
            out.append("};")
    out.append("")
    out.append("}  // namespace mirval")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    # Leaves an unchanged output alone so its dependants are not rebuilt.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    input_path, header_path, source_path, include_name = argv[1:]
    try:
        with open(input_path, encoding="utf-8") as f:
            doc = json.load(f)
        if not isinstance(doc, dict) or not doc:
            raise TableError("the top level must be an object of tables")
        tables = list(doc.items())
        for name, table in tables:
            if not isinstance(table, dict):
                raise TableError("%s: a table must be an object" % name)
            check_table(name, table)
    except (OSError, ValueError, TableError) as e:
        sys.stderr.write("%s: %s\n" % (input_path, e))
        return 1
    write_if_changed(header_path, header_for(tables))
    write_if_changed(source_path, source_for(tables, include_name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
