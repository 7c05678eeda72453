/*
 * Maps byte offsets to line, column and character counts, and turns a LoadError into the Error the
 * module raises: its class and catalog key follow its kind, then its place and document go with
 * it.
 */
#include "errors/load_error.hpp"

namespace velmo {

TextPosition position_at(std::string_view text, std::size_t offset) noexcept {
  if (offset > text.size()) offset = text.size();
  TextPosition position;
  // A byte order mark at the start takes no column, as the parser counts.
  const std::size_t first = text.starts_with("\xEF\xBB\xBF") && offset >= 3 ? 3 : 0;
  for (std::size_t i = first; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++position.line;
      position.column = 1;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++position.column;  // continuation bytes of a character count with its first byte
    }
  }
  return position;
}

ErrorPlace place_at(std::string_view text, std::size_t offset) noexcept {
  if (offset > text.size()) offset = text.size();
  const TextPosition position = position_at(text, offset);
  // Counted from byte 0, so a leading byte order mark counts as one character here though it takes
  // no column.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  }
  return ErrorPlace{position.line, position.column, characters};
}

std::string position_suffix(const TextPosition& position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::string LoadError::parse_place(std::size_t index, TextPosition position) {
  return " at char " + std::to_string(index) + " line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

namespace {

Error unplaced_error(const LoadError& e, std::uint64_t max_depth) {
  switch (e.kind) {
    case LoadError::Kind::DuplicateKey: {
      Error error = Error::keyed(ErrorClass::YamlDuplicateKeyError, "duplicate-key", {{"key", e.text}});
      // Only this kind appends its position to the text. The others name it in an argument or not
      // at all.
      if (e.position) error.append_position(e.position->line, e.position->column);
      return error;
    }
    case LoadError::Kind::DepthExceeded:
      return Error::keyed(ErrorClass::YamlMaxDepthError, "max-depth-exceeded",
                          {{"max_depth", std::to_string(max_depth)}});
    case LoadError::Kind::MergeLimit:
      return Error::keyed(ErrorClass::YamlParseError, "merge-limit-exceeded", {{"limit", e.text}});
    case LoadError::Kind::ExtraDocument:
      return Error::keyed(ErrorClass::YamlParseError, "expected-single-document", {{"position", e.where}});
    case LoadError::Kind::RecursiveAlias:
      return Error::keyed(ErrorClass::YamlParseError, "recursive-alias", {{"alias", e.text}, {"position", e.where}});
    case LoadError::Kind::Parse:
      // The text already carries the whole message with its position.
      break;
  }
  return Error::keyed(ErrorClass::YamlParseError, "yaml-parse-error", {{"detail", e.text}});
}

}  // namespace

Error to_error(const LoadError& e, std::uint64_t max_depth) {
  Error error = unplaced_error(e, max_depth);
  // Every kind gets its place and document, whether or not the text names them.
  error.at(e.place).in_document(e.document);
  return error;
}

}  // namespace velmo
