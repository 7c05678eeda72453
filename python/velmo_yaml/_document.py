"""YamlDocument: the native document with the Python editing layer on top.

Indexing gives live containers for mappings and sequences; every structural edit is logged so that those
containers know when their node has moved; public names stand beside the underscored entry points.
"""

from __future__ import annotations

import bisect
import inspect
import os
import re
import stat
import tempfile
import threading
from typing import Any, Iterator

from velmo_yaml import _json_schema, _native
from velmo_yaml._containers import EditLog, Path, Segment, live
from velmo_yaml.path_text import parse_path


class YamlDocument(_native.YamlDocument):
    """Round-trip editable YAML document with transaction support, path editing, and source preservation."""

    __module__ = "velmo_yaml"

    # --- the log of structural edits, which live containers follow

    def _edit_log(self) -> EditLog:
        log = self.__dict__.get("_log")
        if log is None:
            log = self.__dict__["_log"] = EditLog()
        return log  # type: ignore[no-any-return]

    def _normal(self, segments: Any) -> Path:
        """`segments` with negative indexes counted from their sequence's end, as the edit will take them."""
        path = tuple(segments)
        if not any(isinstance(p, int) and p < 0 for p in path):
            return path
        out: list[Segment] = []
        for p in path:
            if isinstance(p, int) and p < 0:
                try:
                    p += len(_native.YamlDocument._copy_path(self, out))
                except Exception:
                    pass
            out.append(p)
        return tuple(out)

    # --- reads

    def __getitem__(self, key: str | int, /) -> Any:
        value = _native.YamlDocument.__getitem__(self, key)
        if isinstance(value, (dict, list)):
            # Negative indexes name the item they read, from the end.
            if isinstance(key, int) and key < 0:
                key += _native.YamlDocument.__len__(self)
            return live(self, (key,), value)
        return value

    def get(self, /, key: str, default: Any = None) -> Any:
        value = _native.YamlDocument.get(self, key, default)
        if value is not default and isinstance(value, (dict, list)):
            return live(self, (key,), value)
        return value

    # --- structural edits, logged (the methods themselves are the native ones, wrapped below)

    def _log_set(self, segments: Any, value: object = None, create_missing: bool = False) -> list[Any]:
        return [("replace", self._normal(segments), 0)]

    def _log_delete(self, segments: Any) -> list[Any]:
        return [self._removal(self._normal(segments))]

    def _log_insert(self, segments: Any, index: int, value: object) -> list[Any]:
        path = self._normal(segments)
        position = self._normal(path + (index,))[-1]
        return [("insert", path, position)]

    def _log_rename(self, segments: Any, new_key: str) -> list[Any]:
        # The entry's node now has another path, and the new key's old entry (if any) is gone.
        path = self._normal(segments)
        return [("replace", path, 0)] + ([("replace", path[:-1] + (new_key,), 0)] if path else [])

    def _log_move(self, src_segments: Any, dst_segments: Any) -> list[Any]:
        # Both paths are taken on the document as it was: the node at the destination is replaced, then the
        # source is taken out, which shifts the items after it.
        return [("replace", self._normal(dst_segments), 0), self._removal(self._normal(src_segments))]

    def _log_set_many(self, pairs: Any) -> list[Any]:
        return [("replace", self._normal(segments), 0) for segments, _ in pairs]

    def _log_item(self, key: str, value: object = None) -> list[Any]:
        return [("replace", (key,), 0)]

    def _log_reparse(self, resolve_merges: bool = True, schema: str = "core") -> list[Any]:
        # Read again from its own text, the tree keeps its paths, unless merges are taken otherwise now.
        return [("reread" if resolve_merges else "reset", (), 0)]

    @staticmethod
    def _removal(path: Path) -> tuple[str, Path, int]:
        if path and isinstance(path[-1], int):
            return ("remove", path[:-1], path[-1])
        return ("replace", path, 0)

    # --- transactions: a rollback takes back the log entries of the edits it undoes

    def _transaction_marks(self) -> dict[int, list[int]]:
        return self.__dict__.setdefault("_marks", {})  # type: ignore[no-any-return]

    def __enter__(self, /) -> YamlDocument:
        _native.YamlDocument.__enter__(self)
        self._transaction_marks().setdefault(threading.get_ident(), []).append(self._edit_log().end())
        return self

    def __exit__(self, /, exc_type: object = None, exc_value: object = None, tb: object = None) -> Any:
        result = _native.YamlDocument.__exit__(self, exc_type, exc_value, tb)
        marks = self._transaction_marks().get(threading.get_ident())
        if marks:
            mark = marks.pop()
            if exc_type is not None:
                self._edit_log().roll_back(mark)
        return result

    # --- pickling: a document travels as its text and what reading the text again needs

    def __reduce__(self, /) -> tuple[Any, ...]:
        """A document pickles as its `source()`, pending edits flushed in, with its schema (by name) and load
        options; one of a stream's documents carries the stream's text and its index. Unpickling reads the text
        again, so a custom schema, tag handlers and custom types must be registered in the receiving process."""
        text = self.source()
        schema, resolve_merges, max_depth, allow_duplicate_keys, document = _native.YamlDocument._state(self)
        # The file it was read from, for save(); the editing log stays behind, as do the live containers it serves.
        state = {name: self.__dict__[name] for name in _TRAVELLING if name in self.__dict__}
        args = (text, schema, resolve_merges, max_depth, allow_duplicate_keys, document)
        return (_restore, args, state or None)

    # --- the text, shared by the documents of one stream, and the file

    def source(self, /) -> str:
        stream = self.__dict__.get("_stream")
        if stream is None:
            return _native.YamlDocument.source(self)
        return stream.text()

    @staticmethod
    def _join_stream(docs: Any) -> None:
        stream = _Stream(list(docs))
        for index, doc in enumerate(stream.docs):
            doc.__dict__["_stream"] = stream
            doc.__dict__["_stream_index"] = index

    def save(self, path: str | os.PathLike[str] | None = None) -> None:
        """Writes `source()` to `path`, or to the file the document was read from: atomically (a new file in the
        same folder, renamed over the old one), keeping the file's mode, in the text's own line ends."""
        _save(self, path)

    def validate(self, schema: object) -> None:
        """Validate the document against a JSON Schema (a dict, or a JSON string), with the `jsonschema` package.

        Raises YamlValidateError when the document does not conform: each violation reads "line:column: JSON
        path: message", the first 100 in the message with the count of the rest, every one in the exception's
        `violations`. A schema that is neither a dict nor a str raises TypeError; one that is not a valid JSON
        Schema, or that cannot be applied (a `$ref` that leads nowhere), ValueError."""
        _json_schema.validate(self, schema)

    def position(self, path: Any) -> tuple[int, int]:
        """The line and column (both from 1) in `source()` of the node at `path`: of its content, after any
        anchor and tag. Raises KeyError or IndexError when the text holds no node at that path (a key merged in
        by `<<`)."""
        return _position(self, path)

    # --- public names: paths as a list of segments or as text (`spec.containers[0].image`)

    def _segments(self, path: Any) -> list[Segment]:
        if isinstance(path, str):
            return parse_path(path)
        if isinstance(path, (list, tuple)):
            return list(path)
        raise TypeError(f"a path is a list of keys and indexes or a str, not {type(path).__name__}")

    def set(self, path: Any, value: object, create_missing: bool = False) -> None:
        """Sets the value at `path`; with `create_missing`, missing mappings on the way are created."""
        self._set_path(self._segments(path), value, create_missing)

    def delete(self, path: Any) -> None:
        """Deletes the entry or item at `path`."""
        self._delete_path(self._segments(path))

    def insert(self, path: Any, index: int, value: object) -> None:
        """Inserts `value` before position `index` of the sequence at `path`."""
        self._insert_path(self._segments(path), index, value)

    def append(self, path: Any, value: object) -> None:
        """Appends `value` to the sequence at `path`."""
        self._append_path(self._segments(path), value)

    def rename(self, path: Any, new_key: str) -> None:
        """Renames the key of the mapping entry at `path`, keeping its value and place."""
        self._rename_path(self._segments(path), new_key)

    def move(self, src: Any, dst: Any) -> None:
        """Moves the node at `src` to `dst` (both taken on the document as it is before the move)."""
        self._move_path(self._segments(src), self._segments(dst))

    def copy(self, path: Any = ()) -> Any:
        """The data at `path` as plain Python values, detached from the document."""
        return self._copy_path(self._segments(path))

    def set_many(self, pairs: Any) -> None:
        """Sets several values at once: `pairs` of (path, value); all of them or none."""
        self._set_many_path([(self._segments(p), v) for p, v in pairs])

    def sort_keys(self, path: Any = ()) -> None:
        """Sorts the keys of the mapping at `path`; each entry keeps its text and comments."""
        self._sort_keys_path(self._segments(path))

    def comment(self, path: Any) -> str | None:
        """The comment on the node at `path`, or None."""
        return self._get_comment(self._segments(path))

    def set_comment(self, path: Any, text: str, above: bool = False) -> None:
        """Sets the comment on the node at `path`: after it, or on a line of its own above it (`above=True`)."""
        self._set_comment_path(self._segments(path), text, above)

    def remove_comment(self, path: Any) -> None:
        """Removes the comment on the node at `path`."""
        self._remove_comment_path(self._segments(path))

    def anchor(self, path: Any) -> str | None:
        """The anchor of the node at `path`, or None."""
        return self._get_anchor(self._segments(path))

    def set_anchor(self, path: Any, name: str) -> None:
        """Sets the anchor of the node at `path`."""
        self._set_anchor_path(self._segments(path), name)

    def remove_anchor(self, path: Any) -> None:
        """Removes the anchor of the node at `path` (refused while an alias uses it)."""
        self._remove_anchor_path(self._segments(path))

    def tag(self, path: Any) -> str | None:
        """The tag of the node at `path` as written, or None."""
        return self._get_tag(self._segments(path))

    def set_tag(self, path: Any, tag: str) -> None:
        """Sets the tag of the node at `path` (refused when the node's value does not fit it)."""
        self._set_tag_path(self._segments(path), tag)

    def remove_tag(self, path: Any) -> None:
        """Removes the tag of the node at `path`."""
        self._remove_tag_path(self._segments(path))

    def scalar_style(self, path: Any) -> str | None:
        """The style of the scalar at `path`: plain, single_quoted, double_quoted, literal or folded."""
        return self._get_scalar_style(self._segments(path))

    def set_scalar_style(self, path: Any, style: str) -> None:
        """Sets the style of the scalar at `path` (refused when the value would read otherwise)."""
        self._set_scalar_style_path(self._segments(path), style)

    def chomping(self, path: Any) -> str | None:
        """The chomping of the block scalar at `path`: clip, strip or keep."""
        return self._get_chomping(self._segments(path))

    def set_chomping(self, path: Any, chomping: str) -> None:
        """Sets the chomping of the block scalar at `path`."""
        self._set_chomping_path(self._segments(path), chomping)

    def flow_style(self, path: Any) -> bool | None:
        """Whether the collection at `path` is written in flow style (`[...]`, `{...}`)."""
        return self._get_flow_style(self._segments(path))

    def set_flow_style(self, path: Any, flow: bool) -> None:
        """Writes the collection at `path` in flow style (True) or block style (False)."""
        self._set_flow_style_path(self._segments(path), flow)


# The methods the layer wraps keep the native ones' documentation.
for _name, _value in list(vars(YamlDocument).items()):
    _native_method = vars(_native.YamlDocument).get(_name)
    if callable(_value) and _native_method is not None and _value.__doc__ is None:
        _value.__doc__ = _native_method.__doc__
del _name, _value, _native_method


def _logged(name: str, entries: Any) -> Any:
    """The native method `name`, which also logs the structural edit it made: `entries` gives the log entries for
    its arguments, found before the edit (negative indexes count on the document as it was)."""
    native = getattr(_native.YamlDocument, name)
    signature = inspect.signature(native)

    def method(self: YamlDocument, /, *args: Any, **kwargs: Any) -> Any:
        try:
            bound = signature.bind(self, *args, **kwargs)
            found = entries(*bound.args, **bound.kwargs) if entries is not None else None
        except Exception:
            # Arguments the native method refuses: it says why, with nothing changed.
            found = None
        result = native(self, *args, **kwargs)
        stream = self.__dict__.get("_stream")
        if stream is not None:
            stream.edited.add(self.__dict__["_stream_index"])
        if found is not None:
            log = self._edit_log()
            for kind, path, index in found:
                log.add(kind, path, index)
        return result

    method.__name__ = method.__qualname__ = name
    method.__doc__ = native.__doc__
    method.__signature__ = signature  # type: ignore[attr-defined]
    return method


for _name, _entries in [
    ("__setitem__", YamlDocument._log_item), ("__delitem__", YamlDocument._log_item),
    ("_set_path", YamlDocument._log_set), ("_delete_path", YamlDocument._log_delete),
    ("_insert_path", YamlDocument._log_insert), ("_rename_path", YamlDocument._log_rename),
    ("_move_path", YamlDocument._log_move), ("_set_many_path", YamlDocument._log_set_many),
    ("reparse", YamlDocument._log_reparse),
    # Edits that move no node (an item put last, a node's look), but change the document's text.
    *[(name, None) for name in (
        "_append_path", "_sort_keys_path", "_set_comment_path", "_remove_comment_path", "_set_anchor_path", "_remove_anchor_path",
        "_set_tag_path", "_remove_tag_path", "_set_scalar_style_path", "_set_chomping_path",
        "_set_flow_style_path")],
]:
    setattr(YamlDocument, _name, _logged(_name, _entries))
del _name, _entries

# The methods the layer wraps read as the native ones do.
for _name in ("__getitem__", "get", "__enter__", "__exit__", "source"):
    getattr(YamlDocument, _name).__signature__ = inspect.signature(getattr(_native.YamlDocument, _name))
del _name


_TRAVELLING = ("_file",)


def _restore(text: str, schema: str, resolve_merges: bool, max_depth: int, allow_duplicate_keys: bool,
             document: int | None) -> Any:
    """The document a pickle names: `text` read again with the schema and options it was loaded with."""
    if document is None:
        return _native.parse(text, resolve_merges, schema, max_depth, allow_duplicate_keys)
    return _native.parse_all_docs(text, resolve_merges, schema, max_depth, allow_duplicate_keys)[document]


class _Stream:
    """The documents of one stream, which share its text: each document's edits stay on its own lines, so the
    stream's text is each document's own part of the text it holds, in order."""

    __slots__ = ("docs", "original", "bounds", "edited")

    def __init__(self, docs: list[YamlDocument]) -> None:
        self.docs = docs
        # The documents that were changed: the others' parts are the original's, without asking for their text.
        self.edited: set[int] = set()
        self.original = _native.YamlDocument.source(docs[0])
        starts = _line_starts(self.original)
        lines = [e["line"] for e in _native.parse_stream(self.original) if e["type"] == "document_start"]
        if len(lines) != len(docs):
            raise RuntimeError("the documents of the stream do not match its text")
        # Where each document's part starts: the first at the text's start (with what comes before its content),
        # every other at the line of its start.
        self.bounds = [0] + [starts[line] for line in lines[1:]] + [len(self.original)]

    def text(self) -> str:
        if not self.edited:
            return self.original
        parts = []
        total = len(self.original)
        for j, doc in enumerate(self.docs):
            start, end = self.bounds[j], self.bounds[j + 1]
            if j not in self.edited:
                parts.append(self.original[start:end])
                continue
            own = _native.YamlDocument.source(doc)
            if own is self.original or own == self.original:
                parts.append(self.original[start:end])
                continue
            stop = len(own) - (total - end)
            # An edit of one document changes only its own part; anything else is a fault to report, not to write.
            if not (own.startswith(self.original[:start]) and own.endswith(self.original[end:]) and stop >= start):
                raise RuntimeError("an edit of a document changed text outside its own part of the stream")
            parts.append(own[start:stop])
        return "".join(parts)


def _line_starts(text: str) -> list[int]:
    starts = [0]
    for match in re.finditer(r"\r\n|\r|\n", text):
        starts.append(match.end())
    return starts


def _save(self: YamlDocument, path: Any = None) -> None:
    target = path if path is not None else self.__dict__.get("_file")
    if target is None:
        raise ValueError("the document was not read from a file: give save() a path")
    target = os.fspath(target)
    data = self.source().encode(self.__dict__.get("_encoding", "utf-8"))
    folder = os.path.dirname(os.path.abspath(target))
    try:
        mode: int | None = stat.S_IMODE(os.stat(target).st_mode)
    except FileNotFoundError:
        mode = None
    fd, temp = tempfile.mkstemp(prefix=".velmo-", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        if mode is not None:
            os.chmod(temp, mode)
        else:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temp, 0o666 & ~umask)
        os.replace(temp, target)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise



def _position(self: YamlDocument, path: Any) -> tuple[int, int]:
    segments = self._normal(self._segments(path))
    events: Iterator[dict[str, Any]] = (
        dict(e) for e in _json_schema.document_events(self) if e["type"] != "comment")
    node = next(events)
    for depth, segment in enumerate(segments):
        node = _child_event(events, node, segment, list(segments[: depth + 1]))
    if node["anchor"] is None and node["tag"] is None:
        return node["line"] + 1, node["column"] + 1
    return _after_properties(self.source(), node)


# An anchor or tag ends at a space, a line break or a flow indicator; "!<...>" at its ">".
_PROPERTY = re.compile(r"(?:!<[^>]*>|[&!][^\s,\[\]{}]*)")
_GAP = re.compile(r"(?:[ \t]+|#[^\r\n]*|\r\n|\r|\n)*")


def _after_properties(text: str, node: dict[str, Any]) -> tuple[int, int]:
    """Where the content of an anchored or tagged node starts: past its properties and the spaces, comments and
    line breaks after them. A node with no content (`a: !!null`) is placed just after its properties."""
    starts = _line_starts(text)
    at = starts[node["line"]] + node["column"]
    empty = node["type"] == "scalar" and node["value"] == "" and node["style"] == "plain"
    while text.startswith(("&", "!"), at):
        prop = _PROPERTY.match(text, at)
        assert prop is not None  # the pattern takes any text that starts with & or !
        at = prop.end()
        after = _GAP.match(text, at).end()  # type: ignore[union-attr]  # it matches the empty text too
        if empty and not text.startswith(("&", "!"), after):
            break
        at = after
    line = bisect.bisect_right(starts, at) - 1
    return line + 1, at - starts[line] + 1


def _skip(events: Any, first: dict[str, Any]) -> None:
    """Consumes the rest of the node that `first` starts."""
    if not first["type"].endswith("_start"):
        return
    depth = 1
    for event in events:
        if event["type"].endswith("_start"):
            depth += 1
        elif event["type"].endswith("_end"):
            depth -= 1
            if depth == 0:
                return


def _child_event(events: Any, node: dict[str, Any], segment: Any, where: list[Any]) -> dict[str, Any]:
    if node["type"] == "mapping_start" and isinstance(segment, str):
        for key in events:
            if key["type"] == "mapping_end":
                break
            _skip(events, key)  # a key that is itself a collection
            value = next(events)
            if key["type"] == "scalar" and key["value"] == segment:
                return value
            _skip(events, value)
        raise KeyError(f"no node at {where!r}")
    if node["type"] == "sequence_start" and isinstance(segment, int):
        for position, item in enumerate(events):
            if item["type"] == "sequence_end":
                break
            if position == segment:
                return item
            _skip(events, item)
        raise IndexError(f"no node at {where!r}")
    raise KeyError(f"no node at {where!r}")

