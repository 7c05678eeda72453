/*
 * Turns a parser-resolved tag prefix and suffix into the Tag the tree stores, shortening the
 * core-schema prefix.
 */
#include "load/convert_tag.hpp"

#include <string>

namespace velmo::load {

Tag convert_tag(std::string_view prefix, std::string_view suffix) {
  std::string handle = prefix == "tag:yaml.org,2002:" ? std::string("!!") : std::string(prefix);
  return Tag{std::move(handle), std::string(suffix)};
}

}  // namespace velmo::load
