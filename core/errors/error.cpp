/*
 * Builds Error values and renders their text. A keyed error copies its argument views into owned
 * strings, so the caller's strings need not outlive it. render looks the key up in the catalog
 * only when called, while a fixed text is used as it stands. A recorded position follows the
 * message, and the appended suffix comes last.
 */
#include "errors/error.hpp"

#include "i18n/translate.hpp"

namespace velmo {

Error Error::keyed(ErrorClass cls, std::string_view key,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> args) {
  Error e(cls, std::string(key), false);
  e.args_.reserve(args.size());
  for (const auto& [name, value] : args) e.args_.push_back({std::string(name), std::string(value)});
  return e;
}

Error Error::fixed(ErrorClass cls, std::string text) { return Error(cls, std::move(text), true); }

std::string Error::render() const {
  std::string out;
  if (fixed_) {
    out = key_;
  } else {
    std::vector<i18n::MessageArg> views;
    views.reserve(args_.size());
    // The views point into args_, which lives as long as this call needs them.
    for (const Arg& a : args_) views.push_back({a.name, a.value});
    out = i18n::translate(key_, views);
  }
  if (position_) {
    const std::string line = std::to_string(position_->first);
    const std::string column = std::to_string(position_->second);
    const i18n::MessageArg args[] = {{"line", line}, {"column", column}};
    // A fixed text is English, and so is its position.
    out += fixed_ ? i18n::translate_in("en", "at-line-column", args) : i18n::translate("at-line-column", args);
  }
  return out + suffix_;
}

}  // namespace velmo
