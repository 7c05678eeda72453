"""YamlDocument.validate: the document's values checked against a JSON Schema by the `jsonschema` package, which is
imported only when a document is validated.

Each violation names the node that fails by its JSON path and by where it starts in the document's text; the
message lists the first `SHOWN` of them and how many there are, and the exception keeps the whole list.
"""

from __future__ import annotations

import json
from collections.abc import Mapping
from typing import Any, Iterator

from velmo_yaml import _native

# How many violations the message spells out; `violations` on the exception holds every one.
SHOWN = 100

Path = tuple[Any, ...]


def validate(doc: Any, schema: object) -> None:
    if isinstance(schema, str):
        schema = json.loads(schema)
    elif not isinstance(schema, (Mapping, bool)):
        raise TypeError(f"schema must be a dict or a str of JSON, not {type(schema).__name__}")
    instance = doc.to_dict()
    import jsonschema  # type: ignore[import-untyped,unused-ignore]  # only validation needs it

    checker = jsonschema.validators.validator_for(schema)
    try:
        checker.check_schema(schema)
    except jsonschema.exceptions.SchemaError as e:
        raise ValueError(f"invalid JSON Schema: {e.message}") from e
    try:
        errors = list(checker(schema).iter_errors(instance))
    except (TypeError, ValueError):
        raise
    except Exception as e:  # a $ref that leads nowhere, and the like: the schema's fault, not the document's
        raise ValueError(f"the JSON Schema cannot be applied: {type(e).__qualname__}: {e}") from e
    if not errors:
        return None
    paths = [tuple(error.absolute_path) for error in errors]
    places = _node_places(doc, paths)
    # In the order of the text (jsonschema's own order follows the schema, and for some keywords a set's).
    unplaced = (1 << 62, 0)
    order = sorted(range(len(errors)), key=lambda i: places.get(paths[i], unplaced))
    errors = [errors[i] for i in order]
    paths = [paths[i] for i in order]
    texts = [_render(path, places.get(path), error.message) for path, error in zip(paths, errors)]
    message = "; ".join(texts[:SHOWN])
    if len(texts) > SHOWN:
        message += f"; ... and {len(texts) - SHOWN} more ({len(texts)} violations in all)"
    failure = _native.YamlValidateError(message)
    failure.violations = texts
    first = places.get(paths[0])
    if first is not None:
        failure.line, failure.column = first
    raise failure from errors[0]


def json_path(path: Path) -> str:
    """"$", then ".key" for a mapping entry and "[i]" for a sequence item."""
    return "$" + "".join(f"[{s}]" if isinstance(s, int) and not isinstance(s, bool) else f".{s}" for s in path)


def _render(path: Path, place: tuple[int, int] | None, message: str) -> str:
    where = json_path(path)
    if place is not None:
        where = f"{place[0]}:{place[1]}: {where}"
    return f"{where}: {message}"


def _key_names(segment: Any, key_text: str) -> bool:
    """Whether the key written as `key_text` loads as the dict key `segment`."""
    if isinstance(segment, str):
        return key_text == segment
    if segment is None:
        return key_text in ("", "~", "null", "Null", "NULL")
    if isinstance(segment, bool):
        return key_text.lower() == str(segment).lower()
    return key_text == str(segment)


def _node_places(doc: Any, paths: list[Path]) -> dict[Path, tuple[int, int]]:
    """For every path, the line and column (from 1) where its node starts in `doc.source()`, or, where the text
    holds no node at that path (a key merged in, a node reached through an alias), where its deepest ancestor
    in the text starts. One pass over the document's events."""
    children: dict[Path, set[Any]] = {}
    for wanted in paths:
        for depth in range(len(wanted)):
            children.setdefault(wanted[:depth], set()).add(wanted[depth])
    found: dict[Path, tuple[int, int]] = {}
    events = document_events(doc)
    # Frames of the open collections: [path or None when not wanted, is_mapping, next index or pending key].
    stack: list[list[Any]] = []
    root_pending = True
    for event in events:
        kind = event["type"]
        if kind in ("mapping_end", "sequence_end"):
            stack.pop()
            if not stack:
                break
            continue
        if kind not in ("scalar", "alias", "mapping_start", "sequence_start"):
            if kind == "document_end":
                break
            continue
        path: Path | None
        if not stack:
            if not root_pending:
                break
            root_pending = False
            path = ()
        else:
            frame = stack[-1]
            parent: Path | None = frame[0]
            if frame[1]:
                if frame[2] is None:  # this node is a key
                    frame[2] = event["value"] if kind == "scalar" else _COMPLEX
                    if kind in ("mapping_start", "sequence_start"):
                        stack.append([None, kind == "mapping_start", None if kind == "mapping_start" else 0])
                    continue
                key, frame[2] = frame[2], None
                path = None
                if parent is not None and key is not _COMPLEX:
                    for segment in children.get(parent, ()):
                        if _key_names(segment, key):
                            path = parent + (segment,)
                            break
            else:
                index = frame[2]
                frame[2] += 1
                path = parent + (index,) if parent is not None and index in children.get(parent, ()) else None
        if path is not None:
            found[path] = (event["line"] + 1, event["column"] + 1)
        if kind in ("mapping_start", "sequence_start"):
            stack.append([path if path in children else None, kind == "mapping_start",
                          None if kind == "mapping_start" else 0])
        elif not stack:
            break
    places: dict[Path, tuple[int, int]] = {}
    for wanted in paths:
        for depth in range(len(wanted), -1, -1):
            if wanted[:depth] in found:
                places[wanted] = found[wanted[:depth]]
                break
    return places


_COMPLEX = object()  # a key that is a collection: no path goes through it


def document_events(doc: Any) -> Iterator[Any]:
    """The events of the document's own part of its text, from its first node on."""
    index = doc.__dict__.get("_stream_index", 0)
    events: Iterator[Any] = iter(_native.parse_stream(doc.source()))
    starts = 0
    for event in events:
        if event["type"] == "document_start":
            if starts == index:
                break
            starts += 1
    return events
