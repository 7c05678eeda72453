// YamlDocument's metadata getters (_get_comment and its family) and setters (_set_comment_path and its family).
// Getters read under shared access with the interpreter lock held. Setters convert every argument first, with
// the lock held, so that a bad one changes nothing; then they run the core's edit as the path edits do.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "args.hpp"
#include "binding/callable.hpp"
#include "editing/metadata_edits.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"
#include "py/editing/path_args.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// The same table serves both directions: _get_scalar_style returns these names and
// _set_scalar_style_path accepts only them. A style read from one node can therefore be passed
// straight back to the setter.
constexpr std::array<std::pair<std::string_view, ScalarStyle>, 5> kStyles{{
    {"plain", ScalarStyle::Plain},
    {"single_quoted", ScalarStyle::SingleQuoted},
    {"double_quoted", ScalarStyle::DoubleQuoted},
    {"literal", ScalarStyle::Literal},
    {"folded", ScalarStyle::Folded},
}};

// Chomping names shared by _get_chomping and _set_chomping_path, so the getter's output is always
// a name the setter accepts.
constexpr std::array<std::pair<std::string_view, Chomping>, 3> kChompings{{
    {"strip", Chomping::Strip},
    {"clip", Chomping::Clip},
    {"keep", Chomping::Keep},
}};

// Scans the table in order and returns the name of the first entry equal to `value`. A value
// missing from the table gives an empty view, which the getters turn into "" rather than None.
template <class Value, std::size_t N>
std::string_view name_of(const std::array<std::pair<std::string_view, Value>, N>& names, Value value) {
  for (const auto& [name, v] : names) {
    if (v == value) return name;
  }
  return {};
}

// The node at `segments` for a getter: a path that does not resolve raises its bare failure text.
template <class Read>
nb::object read_at(nb::handle self, nb::handle segments, Read&& read) {
  const Path path = segments_from_python(segments, "segments");
  YamlDocument& d = document_of(self);
  // Held until read_at returns, so the node reference given to `read` stays valid. A conflicting
  // exclusive borrow raises RuntimeError at once instead of waiting.
  SharedAccess access(d);
  std::variant<const Node*, EditError> found = resolve_path(d.root, path);
  // A getter raises the failure's display text as a fixed message, while run_edit raises setters'
  // failures as the keyed "edit-error" with that text as `detail`.
  if (auto* error = std::get_if<EditError>(&found)) raise(Error::fixed(ErrorClass::YamlEditError, error->display()));
  return read(d, path, *std::get<const Node*>(found));
}

// A null pointer means "absent" and gives None. Otherwise the text is copied into a new str, with
// the length passed explicitly so embedded NUL bytes are kept.
nb::object text_or_none(const std::string_view* text) {
  if (text == nullptr) return nb::none();
  return nb::steal(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
}

// Points at the view inside `text`, which lives until this call returns, so the copy above reads
// valid memory.
nb::object text_or_none(std::optional<std::string_view> text) { return text_or_none(text ? &*text : nullptr); }

constexpr Params<1> kSegmentsParam{{"segments"}, 1};
// The second number counts the leading required parameters. For kCommentParams, `segments` and
// `text` are required, and `standalone` may be left out, in which case set_comment uses true.
constexpr Params<3> kCommentParams{{"segments", "text", "standalone"}, 2};
constexpr Params<2> kAnchorParams{{"segments", "name"}, 2};
constexpr Params<2> kTagParams{{"segments", "tag"}, 2};
constexpr Params<2> kStyleParams{{"segments", "style"}, 2};
constexpr Params<2> kChompingParams{{"segments", "chomping"}, 2};
constexpr Params<2> kFlowParams{{"segments", "flow"}, 2};

constexpr char kGetComment[] = "_get_comment";
nb::object get_comment(nb::handle self, Args args) {
  // editing::comment_at is given the root and the path as well as the resolved node; a node with
  // no comment gives None.
  return read_at(self, args[0], [](const YamlDocument& d, const Path& path, const Node& node) -> nb::object {
    const Comment* c = editing::comment_at(d.root, path, node);
    return text_or_none(c ? std::optional<std::string_view>(c->text.view()) : std::nullopt);
  });
}

constexpr char kGetAnchor[] = "_get_anchor";
nb::object get_anchor(nb::handle self, Args args) {
  return read_at(self, args[0], [](const YamlDocument&, const Path&, const Node& node) -> nb::object {
    // None when the node has no anchor, otherwise the anchor name copied into a str.
    const std::string* a = node.anchor();
    return text_or_none(a ? std::optional<std::string_view>(*a) : std::nullopt);
  });
}

constexpr char kGetTag[] = "_get_tag";
nb::object get_tag(nb::handle self, Args args) {
  return read_at(self, args[0], [](const YamlDocument&, const Path&, const Node& node) -> nb::object {
    const Tag* t = node.tag();
    if (t == nullptr) return nb::none();
    // tag_text returns an owned string; keeping it in a local keeps the view valid until
    // text_or_none has copied it.
    const std::string text = tag_text(*t);
    return text_or_none(std::optional<std::string_view>(text));
  });
}

constexpr char kGetScalarStyle[] = "_get_scalar_style";
nb::object get_scalar_style(nb::handle self, Args args) {
  return read_at(self, args[0], [](const YamlDocument&, const Path&, const Node& node) -> nb::object {
    // Asking for the style of a mapping or sequence gives None rather than an error.
    if (!node.is_scalar()) return nb::none();
    return text_or_none(std::optional<std::string_view>(name_of(kStyles, node.style())));
  });
}

constexpr char kGetChomping[] = "_get_chomping";
nb::object get_chomping(nb::handle self, Args args) {
  return read_at(self, args[0], [](const YamlDocument&, const Path&, const Node& node) -> nb::object {
    // As with the style, a non-scalar node gives None.
    if (!node.is_scalar()) return nb::none();
    return text_or_none(std::optional<std::string_view>(name_of(kChompings, node.chomping())));
  });
}

constexpr char kGetFlowStyle[] = "_get_flow_style";
nb::object get_flow_style(nb::handle self, Args args) {
  return read_at(self, args[0], [](const YamlDocument&, const Path&, const Node& node) -> nb::object {
    // Scalars give None; collections give True for flow style and False otherwise.
    if (!node.is_collection()) return nb::none();
    return nb::bool_(node.flow_style());
  });
}

constexpr char kSetComment[] = "_set_comment_path";
nb::object set_comment(nb::handle self, Args args) {
  // All three arguments are converted while the lock is held, before run_edit takes exclusive
  // access, so an invalid `text` or `standalone` leaves the document untouched.
  const Path path = segments_from_python(args[0], "segments");
  const std::string_view text = to_str(args[1], "text");
  const bool standalone = bool_or(args[2], "standalone", true);
  // The text is copied into a SharedText the comment owns, so it no longer depends on the Python
  // argument while the edit runs with the lock released.
  Comment comment{SharedText::copy_of(text), standalone};
  // The lambda captures by reference; run_edit calls it before returning, so `path` and `comment`
  // outlive it.
  return run_edit(self, [&](editing::Document& d) { return editing::set_comment_path(d, path, std::move(comment)); });
}

constexpr char kRemoveComment[] = "_remove_comment_path";
nb::object remove_comment(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  // Removal goes through the same core call as setting, with nullopt in place of a comment.
  return run_edit(self, [&](editing::Document& d) { return editing::set_comment_path(d, path, std::nullopt); });
}

constexpr char kSetAnchor[] = "_set_anchor_path";
nb::object set_anchor(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  // Copied into an owned string so it can be moved into the edit.
  std::string name(to_str(args[1], "name"));
  return run_edit(self, [&](editing::Document& d) { return editing::set_anchor_path(d, path, std::move(name)); });
}

constexpr char kRemoveAnchor[] = "_remove_anchor_path";
nb::object remove_anchor(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  return run_edit(self, [&](editing::Document& d) { return editing::set_anchor_path(d, path, std::nullopt); });
}

constexpr char kSetTag[] = "_set_tag_path";
nb::object set_tag(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  // The text lives as long as the argument, which outlives the call.
  const std::string_view tag = to_str(args[1], "tag");
  // Setting passes the raw tag text to set_tag_text_path, whereas removal uses set_tag_path with
  // nullopt.
  return run_edit(self, [&](editing::Document& d) { return editing::set_tag_text_path(d, path, tag); });
}

constexpr char kRemoveTag[] = "_remove_tag_path";
nb::object remove_tag(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  return run_edit(self, [&](editing::Document& d) { return editing::set_tag_path(d, path, std::nullopt); });
}

constexpr char kSetScalarStyle[] = "_set_scalar_style_path";
// The style name is resolved before run_edit, so an unknown name raises YamlEditError with no
// borrow taken and nothing changed.
nb::object set_scalar_style(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  const std::string_view name = to_str(args[1], "style");
  std::optional<ScalarStyle> style;
  // The comparison is exact and case-sensitive: "Literal" matches nothing and raises below. The
  // names are distinct, so at most one entry matches even without a break.
  for (const auto& [n, s] : kStyles) {
    if (n == name) style = s;
  }
  // The message lists the same five names as kStyles.
  if (!style) {
    raise(Error::fixed(ErrorClass::YamlEditError,
                       "unknown scalar style '" + std::string(name) +
                           "': expected one of plain, single_quoted, double_quoted, literal, folded"));
  }
  return run_edit(self, [&](editing::Document& d) { return editing::set_scalar_style_path(d, path, *style); });
}

constexpr char kSetChomping[] = "_set_chomping_path";
nb::object set_chomping(nb::handle self, Args args) {
  // Works like set_scalar_style: the name is looked up in kChompings before any access is taken.
  const Path path = segments_from_python(args[0], "segments");
  const std::string_view name = to_str(args[1], "chomping");
  std::optional<Chomping> chomping;
  for (const auto& [n, c] : kChompings) {
    if (n == name) chomping = c;
  }
  if (!chomping) {
    raise(Error::fixed(ErrorClass::YamlEditError,
                       "unknown chomping '" + std::string(name) + "': expected one of strip, clip, keep"));
  }
  return run_edit(self, [&](editing::Document& d) { return editing::set_chomping_path(d, path, *chomping); });
}

constexpr char kSetFlowStyle[] = "_set_flow_style_path";
nb::object set_flow_style(nb::handle self, Args args) {
  const Path path = segments_from_python(args[0], "segments");
  // Converted with the lock held, before the edit, so a bad `flow` argument changes nothing.
  const bool flow = to_bool(args[1], "flow");
  return run_edit(self, [&](editing::Document& d) { return editing::set_flow_style_path(d, path, flow); });
}

// Each entry ties a name constant, its parameter table and its function together through
// method_def. Each docstring starts with a "name(...)\n--\n\n" line, the form CPython reads as the
// method's text signature.
PyMethodDef g_defs[] = {
    method_def<kGetComment, kSegmentsParam, get_comment>(
        "_get_comment($self, /, segments)\n--\n\nGet the comment text on the node at `segments` (internal)."),
    method_def<kGetAnchor, kSegmentsParam, get_anchor>(
        "_get_anchor($self, /, segments)\n--\n\nGet the anchor name on the node at `segments` (internal)."),
    method_def<kGetTag, kSegmentsParam, get_tag>(
        "_get_tag($self, /, segments)\n--\n\nGet the YAML tag on the node at `segments` (internal)."),
    method_def<kGetScalarStyle, kSegmentsParam, get_scalar_style>(
        "_get_scalar_style($self, /, segments)\n--\n\nGet the scalar style on the node at `segments` (internal)."),
    method_def<kGetChomping, kSegmentsParam, get_chomping>(
        "_get_chomping($self, /, segments)\n--\n\n"
        "Get the chomping indicator on the node at `segments` (internal)."),
    method_def<kGetFlowStyle, kSegmentsParam, get_flow_style>(
        "_get_flow_style($self, /, segments)\n--\n\nGet the flow style on the node at `segments` (internal)."),
    method_def<kSetComment, kCommentParams, set_comment>(
        "_set_comment_path($self, /, segments, text, standalone=True)\n--\n\n"
        "Set a comment on the node at `segments` (internal)."),
    method_def<kRemoveComment, kSegmentsParam, remove_comment>(
        "_remove_comment_path($self, /, segments)\n--\n\nRemove the comment on the node at `segments` (internal)."),
    method_def<kSetAnchor, kAnchorParams, set_anchor>(
        "_set_anchor_path($self, /, segments, name)\n--\n\nSet an anchor on the node at `segments` (internal)."),
    method_def<kRemoveAnchor, kSegmentsParam, remove_anchor>(
        "_remove_anchor_path($self, /, segments)\n--\n\nRemove the anchor on the node at `segments` (internal)."),
    method_def<kSetTag, kTagParams, set_tag>(
        "_set_tag_path($self, /, segments, tag)\n--\n\nSet a YAML tag on the node at `segments` (internal)."),
    method_def<kRemoveTag, kSegmentsParam, remove_tag>(
        "_remove_tag_path($self, /, segments)\n--\n\nRemove the YAML tag on the node at `segments` (internal)."),
    method_def<kSetScalarStyle, kStyleParams, set_scalar_style>(
        "_set_scalar_style_path($self, /, segments, style)\n--\n\n"
        "Set the scalar style on the node at `segments` (internal)."),
    method_def<kSetChomping, kChompingParams, set_chomping>(
        "_set_chomping_path($self, /, segments, chomping)\n--\n\n"
        "Set the chomping indicator on the node at `segments` (internal)."),
    method_def<kSetFlowStyle, kFlowParams, set_flow_style>(
        "_set_flow_style_path($self, /, segments, flow)\n--\n\n"
        "Set the flow style on the node at `segments` (internal)."),
};

}  // namespace

void bind_document_metadata(nb::handle cls) {
  // Adds every entry of g_defs to `cls`.
  for (PyMethodDef& def : g_defs) add_method(cls, def);
}

}  // namespace velmo::py
