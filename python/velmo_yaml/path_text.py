"""Paths as text: `spec.template.spec.containers[0].image`, `metadata.labels["app.kubernetes.io/name"]`.

A path is a list of segments: a `str` is a mapping key, an `int` a sequence index (negative counts from the end,
as the editing methods do). As text:

- keys are joined by dots: `a.b.c`; a plain key is any text without `.`, `[`, `]`, quotes or backslashes;
- `[N]` is an index, `[-1]` the last item: `items[0].name`, `[0]` alone is the root sequence's first item;
- a key holding other characters is quoted, in brackets or after a dot: `labels["app.kubernetes.io/name"]`,
  `a.'x.y'`; inside quotes a backslash escapes the next character (`\\"`, `\\\\`, `\\n`, `\\t`, `\\r`, `\\0`,
  `\\xHH`, `\\uHHHH`, `\\UHHHHHHHH`, and the other quote);
- a leading dot is allowed (`.spec.replicas`), and `""` or `.` is the root (no segments).

A digit key stays a key: `a.0` is the key "0", `a[0]` the first item.
"""

from __future__ import annotations

from collections.abc import Iterable

from velmo_yaml import YamlPathError

__all__ = ["parse_path", "format_path"]

# Characters that end a plain key, or that a plain key may not hold because they would read as something else.
_PLAIN_STOP = ".["
_PLAIN_REFUSED = "]\"'\\"
_SIMPLE_ESCAPES = {"\\": "\\", '"': '"', "'": "'", "n": "\n", "t": "\t", "r": "\r", "0": "\0"}
_HEX_ESCAPES = {"x": 2, "u": 4, "U": 8}
_HEX_DIGITS = frozenset("0123456789abcdefABCDEF")


def _fail(text: str, index: int, what: str) -> YamlPathError:
    # Columns count from 1, as in every other position this package reports.
    return YamlPathError(f"invalid path {text!r}: {what} at column {index + 1}")


def _quoted(text: str, start: int) -> tuple[str, int]:
    """The key quoted at `start` and the index just after its closing quote."""
    quote = text[start]
    out: list[str] = []
    i = start + 1
    n = len(text)
    while i < n:
        c = text[i]
        if c == quote:
            return "".join(out), i + 1
        if c != "\\":
            out.append(c)
            i += 1
            continue
        if i + 1 >= n:
            break
        e = text[i + 1]
        if e in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[e])
            i += 2
        elif e in _HEX_ESCAPES:
            digits = text[i + 2 : i + 2 + _HEX_ESCAPES[e]]
            if len(digits) != _HEX_ESCAPES[e] or not set(digits) <= _HEX_DIGITS:
                raise _fail(text, i, f"'\\{e}' needs {_HEX_ESCAPES[e]} hexadecimal digits")
            code = int(digits, 16)
            if code > 0x10FFFF:
                raise _fail(text, i, f"'\\{e}{digits}' is beyond the last Unicode character")
            out.append(chr(code))
            i += 2 + len(digits)
        else:
            raise _fail(text, i, f"unknown escape '\\{e}'")
    raise _fail(text, start, f"unclosed {quote} quote")


def _bracket(text: str, start: int) -> tuple[str | int, int]:
    """The segment in brackets at `start` (an index or a quoted key) and the index after `]`."""
    i = start + 1
    n = len(text)
    segment: str | int
    if i < n and text[i] in "\"'":
        segment, i = _quoted(text, i)
    else:
        j = i + 1 if i < n and text[i] == "-" else i
        k = j
        while k < n and text[k].isascii() and text[k].isdigit():
            k += 1
        if k == j:
            if k >= n:
                raise _fail(text, start, "unclosed '['")
            raise _fail(text, i, "expected an index or a quoted key after '['")
        segment = int(text[i:k])
        i = k
    if i >= n:
        raise _fail(text, start, "unclosed '['")
    if text[i] != "]":
        raise _fail(text, i, "expected ']'")
    return segment, i + 1


def _plain(text: str, start: int) -> tuple[str, int]:
    """The plain key at `start` and the index where it ends."""
    i = start
    n = len(text)
    while i < n and text[i] not in _PLAIN_STOP:
        c = text[i]
        if c == "]":
            raise _fail(text, i, "']' without '['")
        if c in "\"'\\":
            raise _fail(text, i, f"{c!r} in a plain key (quote the key: [\"...\"])")
        i += 1
    return text[start:i], i


def parse_path(text: str) -> list[str | int]:
    """The segments of a path written as text; `YamlPathError` (a ValueError) names the column of a mistake."""
    if not isinstance(text, str):
        raise TypeError(f"a path text must be a str, not {type(text).__name__}")
    n = len(text)
    i = 1 if text.startswith(".") else 0
    segments: list[str | int] = []
    while i < n:
        c = text[i]
        if c == "[":
            segment, i = _bracket(text, i)
            segments.append(segment)
            continue
        if segments:
            if c != ".":
                raise _fail(text, i, "expected '.' or '[' after a segment")
            i += 1
            if i >= n:
                raise _fail(text, i - 1, "missing key after the trailing '.'")
            c = text[i]
        if c == ".":
            raise _fail(text, i, "empty key between dots")
        if c == "[":
            raise _fail(text, i, "'[' right after '.' (write a[0], not a.[0])")
        if c in "\"'":
            key, i = _quoted(text, i)
        else:
            key, i = _plain(text, i)
        segments.append(key)
    return segments


def _plain_key(key: str) -> bool:
    return (
        key != ""
        and key.isprintable()
        and key == key.strip()
        and not any(c in _PLAIN_STOP or c in _PLAIN_REFUSED for c in key)
    )


def _quote(key: str) -> str:
    out = ['"']
    for c in key:
        if c in '\\"':
            out.append("\\" + c)
        elif c in "\n\t\r":
            out.append({"\n": "\\n", "\t": "\\t", "\r": "\\r"}[c])
        elif c.isprintable() or c == " ":
            out.append(c)
        elif ord(c) <= 0xFF:
            out.append(f"\\x{ord(c):02x}")
        elif ord(c) <= 0xFFFF:
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(f"\\U{ord(c):08x}")
    out.append('"')
    return "".join(out)


def format_path(segments: Iterable[str | int]) -> str:
    """The text of a path, which `parse_path` reads back as the same segments; the root is `.`."""
    parts: list[str] = []
    for segment in segments:
        if isinstance(segment, bool) or not isinstance(segment, (str, int)):
            raise TypeError(f"a path segment must be a str or an int, not {type(segment).__name__}")
        if isinstance(segment, int):
            parts.append(f"[{segment}]")
        elif _plain_key(segment):
            parts.append(f".{segment}" if parts else segment)
        else:
            parts.append(f"[{_quote(segment)}]")
    return "".join(parts) or "."
