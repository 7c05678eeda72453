// The error value that crosses from the core to the module surface. It names the exception class and the message
// (a catalog key with its arguments, or a fixed text); the text is rendered only when the error is raised, in the
// language current at that moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo {

enum class ErrorClass : std::uint8_t {
  // The module's own exception classes.
  YamlParseError,
  YamlSerializeError,
  YamlTagError,
  YamlTagSkip,
  YamlTypeError,
  YamlValidateError,
  YamlEditError,
  YamlPathError,
  YamlMaxDepthError,
  YamlDuplicateKeyError,
  // Built-in exception classes.
  KeyError,
  IndexError,
  ValueError,
  OSError,
  TypeError,
  RuntimeError,
};

// Where an error lies in the text it names: line and column from 1, as messages count them, and `offset`, the
// number of characters (code points) before it, from 0.
struct ErrorPlace {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t offset = 0;
  friend bool operator==(const ErrorPlace&, const ErrorPlace&) = default;
};

// A failed system call on a file: the error number and the file's name, as the program gave it.
struct OsFailure {
  int code = 0;
  std::string filename;
};

class Error {
 public:
  struct Arg {
    std::string name;
    std::string value;
  };

  // A message looked up in the catalog under `key`, with named arguments already formatted as text.
  static Error keyed(ErrorClass cls, std::string_view key,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> args = {});
  // A fixed text that does not go through the catalog.
  static Error fixed(ErrorClass cls, std::string text);

  // Text put after the message as it is, in every language.
  Error& append(std::string_view text) {
    suffix_ += text;
    return *this;
  }

  // A line and column (from 1) put after the message in its language: " at line 3 column 1" in English.
  Error& append_position(std::size_t line, std::size_t column) {
    position_ = std::pair{line, column};
    return *this;
  }

  // The place the error names, and (for a load of several documents) the document's index from 0.
  Error& at(const std::optional<ErrorPlace>& place) {
    place_ = place;
    return *this;
  }
  Error& in_document(std::optional<std::size_t> document) {
    document_ = document;
    return *this;
  }
  // The system call failure behind an OSError.
  Error& os_failure(int code, std::string_view filename) {
    os_failure_ = OsFailure{code, std::string(filename)};
    return *this;
  }

  ErrorClass error_class() const noexcept { return cls_; }
  bool is_fixed() const noexcept { return fixed_; }
  // The catalog key, or the fixed text (without the appended text).
  const std::string& key() const noexcept { return key_; }
  const std::vector<Arg>& args() const noexcept { return args_; }
  const std::optional<ErrorPlace>& place() const noexcept { return place_; }
  const std::optional<std::size_t>& document() const noexcept { return document_; }
  const std::optional<OsFailure>& os_failure() const noexcept { return os_failure_; }

  // The message in the process language as of now.
  std::string render() const;

 private:
  Error(ErrorClass cls, std::string key, bool fixed) : cls_(cls), fixed_(fixed), key_(std::move(key)) {}

  ErrorClass cls_;
  bool fixed_;
  std::string key_;
  std::vector<Arg> args_;
  std::string suffix_;
  std::optional<std::pair<std::size_t, std::size_t>> position_;  // line, column
  std::optional<ErrorPlace> place_;
  std::optional<std::size_t> document_;
  std::optional<OsFailure> os_failure_;
};

}  // namespace velmo
