"""The `velmo-yaml` command: read, edit, convert and check YAML files from the shell.

Edits go through the round-trip document, so a changed value rewrites only its own lines: comments, blank
lines, quoting, line ends (CR LF too) and a byte order mark stay as they were everywhere else.

Exit status: 0 on success, 1 for a data error (a file that does not parse, a missing path, a refused edit, a
violation found by `validate` or `check`), 2 for a usage error.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import stat
import sys
import tempfile
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Any, List, NoReturn, Union

import velmo_yaml as vy
from velmo_yaml.path_text import format_path, parse_path

PROG = "velmo-yaml"
STDIN_NAME = "<stdin>"

_Path = List[Union[str, int]]

# What a failed look-up or edit raises; each is reported as a data error, never as a traceback.
_EDIT_ERRORS: tuple[type[BaseException], ...] = (
    vy.YamlEditError,
    vy.YamlPathError,
    vy.YamlSerializeError,
    vy.YamlTypeError,
    vy.YamlTagError,
    KeyError,
    IndexError,
    UnicodeEncodeError,  # a lone surrogate in a string
)
# What reading YAML text raises.
_PARSE_ERRORS: tuple[type[BaseException], ...] = (
    vy.YamlParseError,
    vy.YamlDuplicateKeyError,
    vy.YamlMaxDepthError,
    vy.YamlTagError,
    vy.YamlTypeError,
)
# Messages carry their position at the end: "... at char 7 line 2 column 1" or "... at line 2 column 1".
_MESSAGE_POSITION = re.compile(r"\s*\bat (?:char \d+ )?line (\d+),? column (\d+)\s*$")
_LINE_BREAK = re.compile(r"\r\n|\r|\n")
_BOM = "\ufeff"


class DataError(Exception):
    """A failure of the data, not of the command line: printed as it is, exit status 1."""


class _Parser(argparse.ArgumentParser):
    # Without this, a subcommand's usage error would print the top-level usage.
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(2, f"{self.prog}: error: {message}\n")


# --- input and output


def _read_bytes(name: str) -> bytes:
    if name == "-":
        stdin = sys.stdin
        buffer = getattr(stdin, "buffer", None)
        return buffer.read() if buffer is not None else stdin.read().encode("utf-8")
    try:
        with open(name, "rb") as f:
            return f.read()
    except OSError as e:
        raise DataError(f"{PROG}: {name}: {e.strerror or e}") from None


def _display_name(name: str) -> str:
    return STDIN_NAME if name == "-" else name


def _decode(data: bytes, name: str) -> str:
    """UTF-8 text, the byte order mark kept (it is written back as it was)."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        before = data[: e.start]
        line = len(_LINE_BREAK.findall(before.decode("utf-8", "replace"))) + 1
        line_start = max(before.rfind(b"\n"), before.rfind(b"\r")) + 1
        column = len(before[line_start:].decode("utf-8", "replace")) + 1
        if line_start == 0 and data.startswith(b"\xef\xbb\xbf"):
            column -= 1  # columns do not count a byte order mark
        raise DataError(
            f"{_display_name(name)}:{line}:{column}: invalid UTF-8 (byte 0x{data[e.start]:02x})"
        ) from None


def _read_text(name: str) -> str:
    return _decode(_read_bytes(name), name)


def _write(stream: Any, text: str) -> None:
    """Writes the exact characters: no newline translation, UTF-8 whatever the locale."""
    buffer = getattr(stream, "buffer", None)
    if buffer is None:
        stream.write(text)
        stream.flush()
        return
    stream.flush()
    # A file name from the command line may hold undecodable bytes (as lone surrogates): shown escaped.
    buffer.write(text.encode("utf-8", "backslashreplace"))
    buffer.flush()


def _write_in_place(name: str, text: str) -> None:
    """Replaces the file atomically: a temporary file in the same folder, its mode set, then a rename."""
    target = os.path.realpath(name)  # through a symbolic link, so the link stays one
    folder = os.path.dirname(target)
    data = text.encode("utf-8")
    try:
        mode = stat.S_IMODE(os.stat(target).st_mode)
        fd, temporary = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(target)}.", suffix=".tmp")
    except OSError as e:
        raise DataError(f"{PROG}: {name}: {e.strerror or e}") from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise DataError(f"{PROG}: {name}: {e.strerror or e}") from None
        raise


# --- positions


def _error_position(exc: BaseException) -> tuple[int | None, int | None, str]:
    """Line and column (1-based) of a parse error, when it has them, and its message without them."""
    message = str(exc.args[0]) if len(exc.args) == 1 else str(exc)
    line = getattr(exc, "line", None)
    column = getattr(exc, "column", None)
    match = _MESSAGE_POSITION.search(message)
    if match:
        message = message[: match.start()]
        if line is None:
            line, column = int(match.group(1)), int(match.group(2))
    if line is not None and column is None:
        column = 1
    return line, column, message


def _positioned(name: str, exc: BaseException) -> str:
    """`FILE:LINE:COLUMN: message`; an error without a position is put at the start of the file."""
    line, column, message = _error_position(exc)
    return f"{_display_name(name)}:{line or 1}:{column or 1}: {message}"


@dataclass
class _DocumentLayout:
    # Where each addressable node starts, by path (keys as text): 1-based line and character column.
    positions: dict[tuple[str | int, ...], tuple[int, int]] = field(default_factory=dict)
    start: tuple[int, int] = (1, 1)
    end_offset: int = 0  # the character offset where the document ends (before a `...` or the next `---`)


class _Frame:
    __slots__ = ("path", "is_mapping", "expect_key", "key", "index")

    def __init__(self, path: tuple[str | int, ...] | None, is_mapping: bool) -> None:
        self.path = path
        self.is_mapping = is_mapping
        self.expect_key = True
        self.key: str | None = None
        self.index = 0

    def child(self, event: Mapping[str, Any]) -> tuple[tuple[str | int, ...] | None, bool]:
        """The path of the node that starts with `event`, and whether it is a mapping key."""
        if not self.is_mapping:
            self.index += 1
            return (None if self.path is None else (*self.path, self.index - 1)), False
        if self.expect_key:
            self.expect_key = False
            self.key = event["value"] if event["type"] == "scalar" else None
            return None, True
        self.expect_key = True
        if self.path is None or self.key is None:
            return None, False
        return (*self.path, self.key), False


def _layout(text: str) -> list[_DocumentLayout]:
    """The documents of a stream with the position of every node, from the event stream."""
    line_starts = [0] + [m.end() for m in _LINE_BREAK.finditer(text)]
    bom = 1 if text.startswith(_BOM) else 0  # event columns do not count it

    def offset(event: Mapping[str, Any]) -> int:
        line: int = min(event["line"], len(line_starts) - 1)
        column: int = event["column"]
        return min(line_starts[line] + column + (bom if line == 0 else 0), len(text))

    documents: list[_DocumentLayout] = []
    stack: list[_Frame] = []
    for event in vy.parse_stream(text):
        kind = event["type"]
        where = (event["line"] + 1, event["column"] + 1)
        if kind == "document_start":
            documents.append(_DocumentLayout(start=where))
            stack = []
        elif kind == "document_end":
            documents[-1].end_offset = offset(event)
        elif kind in ("mapping_end", "sequence_end"):
            stack.pop()
        elif kind in ("scalar", "alias", "mapping_start", "sequence_start"):
            path, is_key = stack[-1].child(event) if stack else ((), False)
            if path is not None:
                documents[-1].positions.setdefault(path, where)
            if kind in ("mapping_start", "sequence_start"):
                stack.append(_Frame(None if is_key else path, kind == "mapping_start"))
    return documents


def _locate(document: _DocumentLayout, segments: Sequence[str | int]) -> tuple[int, int]:
    """Where the node at `segments` starts, or its nearest ancestor that is in the text."""
    for n in range(len(segments), -1, -1):
        found = document.positions.get(tuple(segments[:n]))
        if found is not None:
            return found
    return document.start


def _char_column(text: str, line: int, byte_column: int) -> int:
    """The character column of a 1-based byte column on a 1-based line (not counting a byte order mark)."""
    starts = [0] + [m.end() for m in _LINE_BREAK.finditer(text)]
    if not 1 <= line <= len(starts):
        return byte_column
    begin = starts[line - 1]
    end = starts[line] if line < len(starts) else len(text)
    row = text[begin:end]
    column = len(row.encode("utf-8")[: byte_column - 1].decode("utf-8", "ignore")) + 1
    return column - 1 if line == 1 and row.startswith(_BOM) else column


# --- documents


def _parse_documents(text: str, name: str) -> list[vy.YamlDocument]:
    """The documents of the stream; a file without any is one empty document (so `set` can fill it)."""
    try:
        documents = vy.parse_all_docs(text)
        return documents if documents else [vy.parse(text)]
    except _PARSE_ERRORS as e:
        raise DataError(_positioned(name, e)) from None


def _selected(count: int, doc: int | None, name: str) -> list[int]:
    if doc is None:
        return list(range(count))
    if not -count <= doc < count:
        raise DataError(
            f"{PROG}: {_display_name(name)}: no document {doc} "
            f"(the stream has {count} document{'s' if count != 1 else ''}, counted from 0)"
        )
    return [doc % count]


def _edit_failure(name: str, index: int, count: int, segments: _Path, exc: BaseException) -> DataError:
    where = f"document {index}: " if count > 1 else ""
    message = exc.args[0] if isinstance(exc, KeyError) and exc.args else exc
    return DataError(f"{PROG}: {_display_name(name)}: {where}{format_path(segments)}: {message}")


def _edit(args: argparse.Namespace, operation: Callable[[vy.YamlDocument], None]) -> int:
    """Applies `operation` to each selected document and writes the whole stream out."""
    name = args.file
    original = _read_text(name)
    documents = _parse_documents(original, name)
    text = original
    selected = _selected(len(documents), args.doc, name)
    shared = False  # whether the documents of one parse see each other's edits in their source()
    for n, index in enumerate(selected):
        if n and not shared:
            # Each document holds its own copy of the stream's text: read the stream edited so far again, so the
            # next edit goes over the earlier ones.
            documents = _parse_documents(text, name)
        try:
            operation(documents[index])
        except _EDIT_ERRORS as e:
            raise _edit_failure(name, index, len(documents), args.path, e) from None
        text = documents[index].source()
        if n == 0 and len(selected) > 1:
            shared = documents[selected[1]].source() == text != original
    if args.in_place:
        if text != original:
            _write_in_place(name, text)
    else:
        _write(sys.stdout, text)
    return 0


def _yaml_value(args: argparse.Namespace, text: str) -> object:
    """VALUE as YAML (`3` an int, `[a, b]` a list), or as it is with --string."""
    if args.string:
        return text
    try:
        return vy.safe_load(text)
    except _PARSE_ERRORS as e:
        _usage_error(args, f"VALUE is not YAML (use --string for plain text): {_error_position(e)[2]}")


def _usage_error(args: argparse.Namespace, message: str) -> NoReturn:
    """Exits with status 2 after the subcommand's usage line."""
    parser: argparse.ArgumentParser = args.parser
    parser.error(message)


def _scalar_text(value: object) -> str:
    """A scalar as plain text: strings as they are, the rest as YAML writes them."""
    if isinstance(value, str):
        return value
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        if value != value:
            return ".nan"
        if value in (float("inf"), float("-inf")):
            return ".inf" if value > 0 else "-.inf"
        return repr(value)
    return str(value)


def _json_text(value: object, indent: int | None, name: str) -> str:
    try:
        return json.dumps(value, ensure_ascii=False, indent=indent)
    except (TypeError, ValueError) as e:
        raise DataError(f"{PROG}: {_display_name(name)}: cannot be written as JSON: {e}") from None


# --- commands


def _cmd_get(args: argparse.Namespace) -> int:
    name = args.file
    documents = _parse_documents(_read_text(name), name)
    out: list[str] = []
    for index in _selected(len(documents), args.doc, name):
        try:
            value = documents[index]._copy_path(args.path)
        except _EDIT_ERRORS as e:
            raise _edit_failure(name, index, len(documents), args.path, e) from None
        if args.json:
            out.append(_json_text(value, None, name) + "\n")
        elif isinstance(value, (dict, list)):
            try:
                dumped = vy.safe_dump(value)
            except (vy.YamlSerializeError, vy.YamlTypeError) as e:
                raise DataError(f"{PROG}: {_display_name(name)}: {e}") from None
            out.append(("---\n" if out else "") + dumped)
        else:
            text = _scalar_text(value)
            out.append(text if text.endswith("\n") else text + "\n")
    _write(sys.stdout, "".join(out))
    return 0


def _cmd_set(args: argparse.Namespace) -> int:
    value = _yaml_value(args, args.value)
    # Missing mapping keys on the way are created, as `mkdir -p` does for folders.
    return _edit(args, lambda doc: doc._set_path(args.path, value, create_missing=True))


def _cmd_delete(args: argparse.Namespace) -> int:
    if not args.path:
        _usage_error(args, "the root cannot be deleted; name a key or an item")
    return _edit(args, lambda doc: doc._delete_path(args.path))


def _cmd_append(args: argparse.Namespace) -> int:
    value = _yaml_value(args, args.value)
    return _edit(args, lambda doc: doc._append_path(args.path, value))


def _cmd_rename(args: argparse.Namespace) -> int:
    if not args.path or not isinstance(args.path[-1], str):
        _usage_error(args, "PATH must end with a mapping key")
    return _edit(args, lambda doc: doc._rename_path(args.path, args.new_key))


def _cmd_comment(args: argparse.Namespace) -> int:
    if args.remove == (args.text is not None):
        _usage_error(args, "give either TEXT or --remove")
    if args.remove:
        return _edit(args, lambda doc: doc._remove_comment_path(args.path))
    return _edit(args, lambda doc: doc._set_comment_path(args.path, args.text, standalone=args.above))


def _load_all(text: str, name: str) -> list[Any]:
    try:
        return list(vy.safe_loads(text))
    except _PARSE_ERRORS as e:
        raise DataError(_positioned(name, e)) from None


def _cmd_to_json(args: argparse.Namespace) -> int:
    name = args.file
    values = _load_all(_read_text(name), name)
    if args.all:
        out = _json_text(values, args.indent, name) + "\n"
    else:
        out = "".join(_json_text(v, args.indent, name) + "\n" for v in values)
    _write(sys.stdout, out)
    return 0


_JSON_SPACE = re.compile(r"[ \t\n\r]*")


def _json_values(text: str, name: str) -> list[Any]:
    """Every JSON value of the text, one after another (JSON Lines, or values side by side)."""
    decoder = json.JSONDecoder()
    values: list[Any] = []
    i = _JSON_SPACE.match(text, 0).end()  # type: ignore[union-attr]
    try:
        while i < len(text):
            value, i = decoder.raw_decode(text, i)
            values.append(value)
            i = _JSON_SPACE.match(text, i).end()  # type: ignore[union-attr]
    except json.JSONDecodeError as e:
        raise DataError(f"{_display_name(name)}:{e.lineno}:{e.colno}: {e.msg}") from None
    except RecursionError:
        raise DataError(f"{PROG}: {_display_name(name)}: JSON nested too deeply") from None
    return values


def _cmd_from_json(args: argparse.Namespace) -> int:
    name = args.file
    data = _read_bytes(name)
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    values = _json_values(_decode(data, name), name)
    if args.all:
        if len(values) != 1 or not isinstance(values[0], list):
            raise DataError(f"{PROG}: {_display_name(name)}: --all needs one JSON array (its items become documents)")
        values = values[0]
    try:
        documents = [vy.safe_dump(v) for v in values]
    except (vy.YamlSerializeError, vy.YamlTypeError, UnicodeEncodeError) as e:
        raise DataError(f"{PROG}: {_display_name(name)}: {e}") from None
    _write(sys.stdout, "---\n".join(documents))
    return 0


def _violations(message: str) -> list[str]:
    """The violations joined with "; " in one validation message; a "; " inside a quoted value does not split."""
    parts: list[str] = []
    start = i = 0
    n = len(message)
    while i < n:
        if message.startswith('Str("', i):
            i += 5
            while i < n and message[i] != '"':
                i += 2 if message[i] == "\\" else 1
            i += 1
        elif message.startswith("; ", i) and re.match(r"(document \d+, )?(\d+:\d+: |\$)", message[i + 2 :]):
            parts.append(message[start:i])
            i += 2
            start = i
        else:
            i += 1
    parts.append(message[start:])
    return parts


_SCHEMA_PATH_SEGMENT = re.compile(r"\.([^.\[]*)|\[(\d+)\]")


def _schema_path(text: str) -> list[str | int]:
    """The resolvable start of a rule's path (`$.a.b[0]`): it stops at a wildcard or a negative index."""
    segments: list[str | int] = []
    i = 1
    while i < len(text):
        match = _SCHEMA_PATH_SEGMENT.match(text, i)
        if match is None:
            break
        segments.append(match.group(1) if match.group(1) is not None else int(match.group(2)))
        i = match.end()
    return segments


def _schema_findings(name: str, text: str, schema_text: str) -> list[str]:
    shown = _display_name(name)
    try:
        documents = _layout(text)
    except _PARSE_ERRORS as e:
        return [_positioned(name, e)]
    if not documents:
        return []
    # Every document is checked at once; positions count from the start of the text, and with several documents
    # each violation names its own.
    try:
        vy.validate_against_schema(text, schema_text)
    except vy.YamlValidateError as e:
        found: list[tuple[tuple[int, int], str]] = []
        for violation in _violations(str(e.args[0] if e.args else e)):
            document = documents[0]
            numbered = re.match(r"document (\d+), (.*)$", violation, re.S)
            if numbered:
                index = int(numbered.group(1)) - 1
                document = documents[index] if index < len(documents) else _DocumentLayout()
                violation = numbered.group(2)
            match = re.match(r"(\d+):(\d+): (.*)$", violation, re.S)
            if match:
                line = int(match.group(1))
                where = (line, _char_column(text, line, int(match.group(2))))
                violation = match.group(3)
            else:
                # A violation named by its rule's path (a missing node, a merged value): the nearest node.
                where = _locate(document, _schema_path(violation.partition(": ")[0]))
            found.append((where, f"{shown}:{where[0]}:{where[1]}: {violation}"))
        return [text for _, text in sorted(found, key=lambda f: f[0])]
    except _PARSE_ERRORS as e:
        return [_positioned(name, e)]
    return []


def _json_schema_findings(name: str, text: str, schema: Any) -> list[str]:
    import jsonschema  # type: ignore[import-untyped,unused-ignore]  # only this command needs it

    shown = _display_name(name)
    try:
        values = list(vy.safe_loads(text))
        documents = _layout(text)
    except _PARSE_ERRORS as e:
        return [_positioned(name, e)]
    validator = jsonschema.validators.validator_for(schema)(schema)
    findings: list[tuple[tuple[int, int], str]] = []
    for index, value in enumerate(values):
        document = documents[index] if index < len(documents) else _DocumentLayout()
        for error in validator.iter_errors(value):
            segments = list(error.absolute_path)
            where = _locate(document, segments)
            path_text = f"{format_path(segments)}: " if segments else ""
            findings.append((where, f"{shown}:{where[0]}:{where[1]}: {path_text}{error.message}"))
    return [text for _, text in sorted(findings, key=lambda f: f[0])]


def _load_json_schema(name: str) -> Any:
    text = _read_text(name)
    try:
        return json.loads(text.removeprefix(_BOM))
    except json.JSONDecodeError as json_error:
        try:
            return vy.safe_load(text)  # a schema written in YAML
        except _PARSE_ERRORS:
            raise DataError(f"{name}:{json_error.lineno}:{json_error.colno}: {json_error.msg}") from None


def _cmd_validate(args: argparse.Namespace) -> int:
    check: Callable[[str, str], list[str]]
    if args.schema is not None:
        schema_text = _read_text(args.schema)
        try:
            vy.validate_against_schema("", schema_text)
        except vy.YamlValidateError:
            pass  # the empty document broke a rule: the definition itself is sound
        except _PARSE_ERRORS as e:
            raise DataError(_positioned(args.schema, e)) from None

        def check(name: str, text: str) -> list[str]:
            return _schema_findings(name, text, schema_text)

    else:
        try:
            import jsonschema  # type: ignore[import-untyped,unused-ignore]
        except ImportError:
            raise DataError(f"{PROG}: --json-schema needs the jsonschema package (pip install jsonschema)") from None
        schema = _load_json_schema(args.json_schema)
        try:
            jsonschema.validators.validator_for(schema).check_schema(schema)
        except jsonschema.exceptions.SchemaError as e:
            raise DataError(f"{PROG}: {args.json_schema}: not a valid JSON Schema: {e.message}") from None

        def check(name: str, text: str) -> list[str]:
            return _json_schema_findings(name, text, schema)

    return _each_file(args.files, check)


def _each_file(names: list[str], check: Callable[[str, str], list[str]]) -> int:
    """Runs `check` on every file (a failure on one does not stop the others). Findings in a file go to standard
    output, a file that cannot be read to standard error."""
    status = 0
    for name in names:
        try:
            data = _read_bytes(name)
        except DataError as e:
            _write(sys.stderr, f"{e}\n")
            status = 1
            continue
        try:
            findings = check(name, _decode(data, name))
        except DataError as e:
            findings = [str(e)]
        if findings:
            _write(sys.stdout, "".join(f"{f}\n" for f in findings))
            status = 1
    return status


def _cmd_check(args: argparse.Namespace) -> int:
    def check(name: str, text: str) -> list[str]:
        try:
            vy.safe_loads(text)
        except _PARSE_ERRORS as e:
            return [_positioned(name, e)]
        return []

    return _each_file(args.files, check)


# --- the command line


def _text_argument(text: str) -> str:
    # Arguments that are not UTF-8 reach Python with lone surrogates, which no YAML text can hold.
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise argparse.ArgumentTypeError(f"not valid UTF-8: {text!r}") from None
    return text


def _path_argument(text: str) -> _Path:
    try:
        return parse_path(_text_argument(text))
    except vy.YamlPathError as e:
        raise argparse.ArgumentTypeError(str(e)) from None


PATH_HELP = (
    "a path: dotted keys and [index], e.g. spec.template.spec.containers[0].image; quote keys holding dots "
    'or brackets: metadata.labels["app.kubernetes.io/name"]; "." is the whole document'
)

EXAMPLES = """\
examples:
  velmo-yaml get deploy.yaml spec.template.spec.containers[0].image
  velmo-yaml set -i deploy.yaml spec.replicas 3
  velmo-yaml set -i deploy.yaml 'metadata.labels["app.kubernetes.io/name"]' web --string
  velmo-yaml append -i ci.yml jobs.build.steps '{run: make test}'
  velmo-yaml to-json values.yaml --indent 2
  velmo-yaml validate config.yaml --json-schema config.schema.json
  velmo-yaml check *.yaml
"""


def _build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="Read, edit, convert and check YAML files. Edits rewrite only the lines they change: "
        "comments, layout and line ends stay.",
        epilog=EXAMPLES + "\nexit status: 0 success, 1 data error or violations found, 2 usage error",
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True, parser_class=_Parser)

    def command(name: str, summary: str, run: Callable[[argparse.Namespace], int], details: str = "") -> _Parser:
        sub = commands.add_parser(name, help=summary, description=summary + (f"\n\n{details}" if details else ""),
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
        sub.set_defaults(run=run, parser=sub)
        return sub

    def file_argument(sub: argparse.ArgumentParser) -> None:
        sub.add_argument("file", metavar="FILE", help="the YAML file; - reads standard input")

    def documents_option(sub: argparse.ArgumentParser, verb: str) -> None:
        sub.add_argument("--doc", type=int, metavar="N",
                         help=f"{verb} only document N of a multi-document file (0 is the first, -1 the last); "
                              f"by default every document")

    def edit_command(name: str, summary: str, run: Callable[[argparse.Namespace], int], details: str = "") -> _Parser:
        sub = command(name, summary, run, details + ("\n\n" if details else "") +
                      "The file is written to standard output, or back to itself with --in-place; only the "
                      "edited lines change.")
        file_argument(sub)
        sub.add_argument("path", metavar="PATH", type=_path_argument, help=PATH_HELP)
        return sub

    def edit_options(sub: argparse.ArgumentParser) -> None:
        sub.add_argument("-i", "--in-place", action="store_true",
                         help="write the file back (atomically, its mode kept) instead of to standard output")
        documents_option(sub, "edit")

    def value_options(sub: argparse.ArgumentParser) -> None:
        sub.add_argument("value", metavar="VALUE", type=_text_argument,
                         help="the value, read as YAML: 3 is a number, '[a, b]' a list, '{k: v}' a mapping")
        sub.add_argument("--string", action="store_true", help="take VALUE as a plain string")

    sub = command("get", "print the value at PATH", _cmd_get,
                  "A scalar is printed as plain text, a mapping or sequence as YAML (or JSON with --json); "
                  "in a multi-document file, the value of each document.")
    file_argument(sub)
    sub.add_argument("path", metavar="PATH", type=_path_argument, help=PATH_HELP)
    sub.add_argument("--json", action="store_true", help="print each value as one line of JSON")
    documents_option(sub, "read")

    sub = edit_command("set", "set the value at PATH", _cmd_set,
                       "Missing mapping keys on the way are created.")
    value_options(sub)
    edit_options(sub)

    sub = edit_command("delete", "delete the entry or item at PATH", _cmd_delete)
    edit_options(sub)

    sub = edit_command("append", "append VALUE to the sequence at PATH", _cmd_append)
    value_options(sub)
    edit_options(sub)

    sub = edit_command("rename", "rename the key at PATH to NEWKEY, keeping its value and place", _cmd_rename)
    sub.add_argument("new_key", metavar="NEWKEY", type=_text_argument, help="the new key")
    edit_options(sub)

    sub = edit_command("comment", "set or remove the comment of the node at PATH", _cmd_comment,
                       "The comment goes at the end of the node's line, or on its own line above it with --above.")
    sub.add_argument("text", metavar="TEXT", nargs="?", type=_text_argument, help="the comment text, without '#'")
    sub.add_argument("--above", action="store_true", help="put the comment on its own line above the node")
    sub.add_argument("--remove", action="store_true", help="remove the node's comment")
    edit_options(sub)

    sub = command("to-json", "print each document as JSON", _cmd_to_json,
                  "One JSON value per document, one per line (or indented with --indent).")
    file_argument(sub)
    sub.add_argument("--indent", type=int, metavar="N", help="indent by N spaces")
    sub.add_argument("--all", action="store_true", help="print one JSON list holding every document")

    sub = command("from-json", "print JSON as YAML", _cmd_from_json,
                  "Each JSON value of the file (one, or several one after another as in JSON Lines) becomes "
                  "one YAML document.")
    file_argument(sub)
    sub.add_argument("--all", action="store_true", help="read one JSON array and make each item a document")

    sub = command("validate", "check files against a schema", _cmd_validate,
                  "Each violation is printed as FILE:LINE:COLUMN: message; the exit status is 1 when there is "
                  "any. Every document of a file is checked.")
    sub.add_argument("files", metavar="FILE", nargs="+", help="the YAML files; - reads standard input")
    schema = sub.add_mutually_exclusive_group(required=True)
    schema.add_argument("--schema", metavar="S",
                        help="a schema definition file (extends, rules and validate rules, as register_schema takes)")
    schema.add_argument("--json-schema", metavar="S.json", help="a JSON Schema file (JSON or YAML)")

    sub = command("check", "check that files parse", _cmd_check,
                  "Every error is printed as FILE:LINE:COLUMN: message and the exit status is 1; files that "
                  "parse print nothing. For CI and pre-commit.")
    sub.add_argument("files", metavar="FILE", nargs="+", help="the YAML files; - reads standard input")
    return parser


# Documents may nest 1000 levels (the parser's limit); json, jsonschema and the YAML writer recurse a few Python
# frames per level.
_RECURSION_LIMIT = 10_000


def main(argv: list[str] | None = None) -> int:
    """Runs the command line `argv` (by default the process's arguments) and returns the exit status."""
    parser = _build_parser()
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, _RECURSION_LIMIT))
    try:
        args = parser.parse_args(argv)
        if getattr(args, "in_place", False) and args.file == "-":
            _usage_error(args, "--in-place needs a file, not standard input")
        return int(args.run(args))
    except SystemExit as e:  # argparse: --help (0) and usage errors (2)
        return e.code if isinstance(e.code, int) else (0 if e.code is None else 2)
    except DataError as e:
        _write(sys.stderr, f"{e}\n")
        return 1
    except RecursionError:
        _write(sys.stderr, f"{PROG}: the data is nested too deeply to process\n")
        return 1
    except BrokenPipeError:
        # The reader went away (`| head`): nothing more to say, and nothing to print it on.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except (OSError, ValueError):
            pass
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        sys.setrecursionlimit(limit)
