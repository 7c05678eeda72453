// The load pipeline's error value and its conversion to the error raised at the module surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace velmo {

// A place in a text as parse errors name it: line and column both from 1, the column in characters.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// The position of byte `offset` of `text` (UTF-8): lines end at LF, CR LF or a lone CR.
TextPosition position_at(std::string_view text, std::size_t offset) noexcept;

// The place of byte `offset` of `text` as errors carry it: its position, and the characters before it.
ErrorPlace place_at(std::string_view text, std::size_t offset) noexcept;

// " at line L column C", as appended to messages that name a place.
std::string position_suffix(const TextPosition& position);

struct LoadError {
  // ExtraDocument: a single-document load met the start of a second document. RecursiveAlias: an alias inside
  // the very node its anchor names (which would make an endless value).
  enum class Kind : std::uint8_t { Parse, DuplicateKey, DepthExceeded, MergeLimit, ExtraDocument, RecursiveAlias };

  Kind kind;
  // Parse: the full message ("YAML parse error: ..." with its position); DuplicateKey: the key text;
  // MergeLimit: the number of merge steps allowed; RecursiveAlias: the alias's name.
  std::string text;
  // DuplicateKey: where the later of the two keys starts. ExtraDocument: where the second document starts;
  // RecursiveAlias: where the alias is.
  std::optional<TextPosition> position;
  // ExtraDocument, RecursiveAlias: the place as parse errors write it (" at char 5 line 2 column 1").
  std::string where;
  // Where the error lies, for the error's attributes (whether or not the message names it): a parse failure's
  // mark, a duplicate key's later occurrence, the collection that nests too deep, ... Nothing where there is no
  // one place.
  std::optional<ErrorPlace> place;
  // In a load of every document of a stream: the index (from 0) of the document the error lies in.
  std::optional<std::size_t> document;

  static LoadError parse(std::string message, std::optional<ErrorPlace> place = std::nullopt) {
    return {Kind::Parse, std::move(message), std::nullopt, {}, place, std::nullopt};
  }
  static LoadError duplicate_key(std::string key, std::optional<TextPosition> position = std::nullopt,
                                 std::optional<ErrorPlace> place = std::nullopt) {
    return {Kind::DuplicateKey, std::move(key), position, {}, place, std::nullopt};
  }
  static LoadError depth_exceeded(std::optional<ErrorPlace> place = std::nullopt) {
    return {Kind::DepthExceeded, {}, std::nullopt, {}, place, std::nullopt};
  }
  static LoadError merge_limit(std::size_t budget) {
    return {Kind::MergeLimit, std::to_string(budget), std::nullopt, {}, std::nullopt, std::nullopt};
  }
  // `index`: the character index of the place (from 0); `position`: its line and column (from 1).
  static LoadError extra_document(std::size_t index, TextPosition position) {
    return {Kind::ExtraDocument, {}, position, parse_place(index, position),
            ErrorPlace{position.line, position.column, index}, std::nullopt};
  }
  static LoadError recursive_alias(std::string name, std::size_t index, TextPosition position) {
    return {Kind::RecursiveAlias, std::move(name), position, parse_place(index, position),
            ErrorPlace{position.line, position.column, index}, std::nullopt};
  }
  // " at char <index> line <line> column <column>", as the parser's messages end.
  static std::string parse_place(std::size_t index, TextPosition position);
};

// The error a failed load raises; `max_depth` is the limit that was in force. A duplicate key's position is
// appended to the catalog text: "duplicate key: a at line 2 column 1". The place and document go with it.
Error to_error(const LoadError& e, std::uint64_t max_depth);

}  // namespace velmo
