"""What the load functions take (str, bytes-like objects and file objects, in UTF-8, UTF-16 or UTF-32), the OSError
classes of the file functions, and the place attributes of the errors."""

import codecs
import errno
import io
import os
import pickle
import re

import pytest

import velmo_yaml as vy

# --- inputs ----------------------------------------------------------------------------------------------------

ONE = "name: café\nitems: [1, 😀]\nnote: |\n  two\n  lines\n"
MANY = "a: é\n---\n- 😀\n- {b: [1, 2]}\n---\nplain text\n"

# Python's codecs: "utf-8-sig", "utf-16" and "utf-32" write a byte-order mark, the others none.
ENCODINGS = ["utf-8", "utf-8-sig", "utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-32-le", "utf-32-be"]


class Trickle:
    """A binary file object that hands out at most `step` bytes a read, whatever size is asked for."""

    def __init__(self, data, step):
        self.data = data
        self.step = step
        self.sizes = []

    def read(self, size):
        self.sizes.append(size)
        piece, self.data = self.data[: self.step], self.data[self.step :]
        return piece


# How the text is given: each must load as the str does.
GIVEN = {
    "str": lambda text: text,
    **{f"bytes-{e}": (lambda e: lambda text: text.encode(e))(e) for e in ENCODINGS},
    "bytearray-utf-16": lambda text: bytearray(text.encode("utf-16")),
    "memoryview-utf-32-be": lambda text: memoryview(text.encode("utf-32-be")),
    "memoryview-utf-8": lambda text: memoryview(text.encode("utf-8")),
    "text-file": lambda text: io.StringIO(text),
    "binary-file-utf-8": lambda text: io.BytesIO(text.encode("utf-8")),
    "binary-file-utf-16-be": lambda text: io.BytesIO(text.encode("utf-16-be")),
    "binary-file-utf-32": lambda text: io.BytesIO(text.encode("utf-32")),
    "trickling-file-utf-16": lambda text: Trickle(text.encode("utf-16"), 3),
}

SINGLE_LOADERS = {
    "safe_load": vy.safe_load,
    "parse": lambda y: vy.parse(y).to_dict(),
    "YAML.safe_load": lambda y: vy.YAML().safe_load(y),
    "YAML.parse": lambda y: vy.YAML().parse(y).to_dict(),
}
STREAM_LOADERS = {
    "safe_loads": vy.safe_loads,
    "parse_all_docs": lambda y: [d.to_dict() for d in vy.parse_all_docs(y)],
    "YAML.safe_loads": lambda y: vy.YAML().safe_loads(y),
    "YAML.parse_all_docs": lambda y: [d.to_dict() for d in vy.YAML().parse_all_docs(y)],
}


@pytest.mark.parametrize("given", GIVEN)
@pytest.mark.parametrize("loader", SINGLE_LOADERS)
def test_single_document_loaders_take_every_input(loader, given):
    load = SINGLE_LOADERS[loader]
    assert load(GIVEN[given](ONE)) == load(ONE) == {"name": "café", "items": [1, "😀"], "note": "two\nlines\n"}


@pytest.mark.parametrize("given", GIVEN)
@pytest.mark.parametrize("loader", STREAM_LOADERS)
def test_stream_loaders_take_every_input(loader, given):
    load = STREAM_LOADERS[loader]
    assert load(GIVEN[given](MANY)) == load(MANY) == [{"a": "é"}, ["😀", {"b": [1, 2]}], "plain text"]


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16", "utf-32-le"])
def test_files_are_read_in_chunks_to_their_end(encoding):
    # Longer than one read, so that the pieces join, also where a chunk ends inside a character.
    text = "".join(f"k{i}: [é, 😀, {i}]\n" for i in range(20000))
    data = text.encode(encoding)
    assert len(data) > 3 * 65536
    trickle = Trickle(data, 65536)
    assert vy.safe_load(trickle) == vy.safe_load(text)
    assert set(trickle.sizes) == {65536} and len(trickle.sizes) == len(data) // 65536 + 2
    assert vy.safe_load(io.BytesIO(data)) == vy.safe_load(io.StringIO(text)) == vy.safe_load(text)


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16", "utf-32-be"])
def test_open_files_load_as_their_text(tmp_path, encoding):
    # The idiom of every tutorial: the file as open() gives it, in text or in binary mode.
    path = tmp_path / "doc.yaml"
    path.write_bytes(MANY.encode(encoding))
    with open(path, encoding=encoding) as text_file:
        assert vy.safe_loads(text_file) == vy.safe_loads(MANY)
    with open(path, "rb") as binary_file:
        assert [d.to_dict() for d in vy.parse_all_docs(binary_file)] == vy.safe_loads(MANY)
    with open(path, "rb") as binary_file:
        assert events(vy.parse_stream(binary_file)) == events(vy.parse_stream(MANY))


def test_a_document_keeps_the_decoded_text_as_its_source():
    doc = vy.parse(ONE.encode("utf-16-le"))
    assert doc.source() == ONE
    doc["name"] = "x"
    assert doc.to_yaml() == ONE.replace("café", "x")


@pytest.mark.parametrize("encoding", ["utf-8", "utf-8-sig", "utf-16", "utf-16-be", "utf-32", "utf-32-le"])
def test_file_functions_decode_every_encoding(tmp_path, encoding):
    path = tmp_path / "doc.yaml"
    path.write_bytes(ONE.encode(encoding))
    expected = vy.safe_load(ONE)
    assert vy.parse_file(str(path)).to_dict() == expected
    assert vy.YAML().parse_file(str(path)).to_dict() == expected
    assert events(vy.YAML().load_stream_file(str(path))) == events(vy.YAML().load_stream(io.StringIO(ONE)))
    markdown = tmp_path / "page.md"
    page = "---\n" + ONE + "---\nbody é\n"
    markdown.write_bytes(page.encode(encoding))
    # The front matter is found after a byte order mark too.
    assert vy.read_markdown(str(markdown)) == vy.read_markdown_str(page) == (expected, "\nbody é\n")
    assert vy.read_markdown_str("\ufeff" + page) == (expected, "\nbody é\n")
    schema = tmp_path / "schema.yaml"
    schema.write_bytes("name: encoded\nvalidate:\n  - path: $.count\n    type: int\n".encode(encoding))
    vy.load_schema(f"encoded-{encoding}", str(schema))
    with pytest.raises(vy.YamlValidateError):
        vy.validate_against_registered_schema("count: many\n", f"encoded-{encoding}")


def events(stream):
    return [(e["type"], e["value"], e["line"], e["column"]) for e in stream]


@pytest.mark.parametrize("encoding", ENCODINGS)
def test_event_streams_decode_every_encoding(encoding):
    data = MANY.encode(encoding)
    expected = events(vy.parse_stream(MANY))
    assert events(vy.parse_stream(data)) == expected
    assert events(vy.YAML().load_stream(io.BytesIO(data))) == expected
    assert events(vy.YAML().load_stream(Trickle(data, 1))) == expected


# Bytes in no valid encoding: the message, and the place (in the text before the fault) as (line, column, offset).
INVALID = [
    (b"a: \xff", "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 3", (1, 4, 3)),
    ("a: é\nb: ".encode() + b"\xc3", "Invalid UTF-8: incomplete utf-8 byte sequence from index 9", (2, 4, 8)),
    ("a: 1\nb: ".encode("utf-16-le") + b"\x00\xdc", "Invalid UTF-16LE: unpaired surrogate from index 16", (2, 4, 8)),
    (codecs.BOM_UTF16_BE + "a: 😀".encode("utf-16-be")[:-2] + b"\x00x",
     "Invalid UTF-16BE: unpaired surrogate from index 8", (1, 4, 4)),
    ("a: 1".encode("utf-16-be") + b"\x00", "Invalid UTF-16BE: incomplete code unit from index 8", (1, 5, 4)),
    ("a: ".encode("utf-32-le") + (0x110000).to_bytes(4, "little"),
     "Invalid UTF-32LE: code point out of range from index 12", (1, 4, 3)),
    ("a: ".encode("utf-32-be") + (0xD800).to_bytes(4, "big"),
     "Invalid UTF-32BE: surrogate code point from index 12", (1, 4, 3)),
]

BYTES_LOADERS = {
    **SINGLE_LOADERS,
    **STREAM_LOADERS,
    "parse_stream": vy.parse_stream,
    "safe_load(file)": lambda data: vy.safe_load(io.BytesIO(data)),
}


@pytest.mark.parametrize("loader", BYTES_LOADERS)
@pytest.mark.parametrize("data,message,place", INVALID)
def test_invalid_bytes_are_parse_errors_with_their_place(loader, data, message, place):
    with pytest.raises(vy.YamlParseError) as info:
        BYTES_LOADERS[loader](data)
    assert str(info.value) == message
    assert (info.value.line, info.value.column, info.value.offset) == place


@pytest.mark.parametrize("data,message,place", INVALID)
def test_invalid_bytes_end_a_yaml_stream_after_the_text_before_them(tmp_path, data, message, place):
    def drain(stream):
        got = []
        with pytest.raises(vy.YamlParseError) as info:
            for event in stream:
                got.append(event["type"])
        return got, info.value

    path = tmp_path / "bad.yaml"
    path.write_bytes(data)
    for stream in (vy.YAML().load_stream(io.BytesIO(data)), vy.YAML().load_stream_file(str(path))):
        got, error = drain(stream)
        assert got[:3] == ["stream_start", "document_start", "mapping_start"]
        if "UTF-8" in message:  # named by its bytes and placed, as a stream meets them
            assert str(error).startswith("YAML parse error: Invalid UTF-8")
            assert (error.line, error.column, error.offset) == place
        else:  # the decoder of a wide encoding names its own index
            assert str(error) == "YAML parse error: " + message
            assert (error.line, error.offset) == (None, None)
        # The parser has closed the document the input stopped in: no document is named.
        assert error.document is None
    with pytest.raises(OSError) as info:
        vy.parse_file(str(path))
    encoding = re.match(r"Invalid (\S+):", message).group(1)
    assert str(info.value) == f"Failed to read file: stream did not contain valid {encoding}"
    assert info.value.errno is None


@pytest.mark.parametrize("loader", [*SINGLE_LOADERS, *STREAM_LOADERS, "parse_stream"])
@pytest.mark.parametrize("given", [42, None, 1.5, object(), {"a": 1}])
def test_other_objects_are_refused(loader, given):
    with pytest.raises(vy.YamlTypeError) as info:
        BYTES_LOADERS[loader](given)
    assert str(info.value) == "Expected str or bytes"


class Reads:
    def __init__(self, *pieces):
        self.pieces = list(pieces)

    def read(self, size):
        piece = self.pieces.pop(0)
        if isinstance(piece, BaseException):
            raise piece
        return piece


@pytest.mark.parametrize("pieces", [(5,), (None,), ("a: 1", b""), (b"a: 1", ""), (["a"],)])
def test_a_file_that_reads_neither_str_nor_bytes_is_refused(pieces):
    with pytest.raises(vy.YamlTypeError) as info:
        vy.safe_load(Reads(*pieces))
    assert str(info.value) == "Expected str or bytes from file object read()"


@pytest.mark.parametrize("failure", [OSError(errno.EIO, "disk on fire"), ValueError("closed"), KeyboardInterrupt()])
def test_a_failing_read_raises_its_own_exception(failure):
    with pytest.raises(type(failure)) as info:
        vy.safe_loads(Reads(b"a: 1\n", failure))
    assert info.value is failure


# --- requests to stop, raised by user code -----------------------------------------------------------------------


class Halt(BaseException):
    """A BaseException of the program's own, like KeyboardInterrupt: not an Exception."""


class Stop:
    """Raises the failure it holds from every member a caller may use."""

    def __init__(self, failure):
        self.failure = failure

    def __call__(self, *args):
        raise self.failure

    read = write = can_parse = from_yaml = to_yaml = validate = __call__


class Thing:
    pass


class ThingType:
    """A custom type whose one member `member` raises `failure`."""

    def __init__(self, member, failure):
        self.member, self.failure = member, failure

    def __getattr__(self, name):
        if name == self.member:
            raise self.failure
        return {"python_type": Thing, "can_parse": lambda value: True, "from_yaml": lambda value: Thing(),
                "to_yaml": lambda obj: "thing", "validate": lambda obj: True}[name]


def with_tag(call):
    def run(failure):
        vy.register_tag("!t", Stop(failure))
        return call("a: !t x\n")
    return run


def with_type(member, call):
    def run(failure):
        vy.register_type("!c", ThingType(member, failure))
        return call()
    return run


def chunked_stream(failure):
    # The first chunk is read and parsed; the failure comes with the second.
    return list(vy.YAML().load_stream(Reads(b"a: 1\n---\nb: [", failure)))


STOPPED_ROADS = {
    "safe_load-read": lambda failure: vy.safe_load(Reads(failure)),
    "YAML.safe_loads-read": lambda failure: vy.YAML().safe_loads(Reads(b"a: 1\n", failure)),
    "load_stream-first-read": lambda failure: list(vy.YAML().load_stream(Reads(failure))),
    "load_stream-later-read": chunked_stream,
    "dump_stream-write": lambda failure: vy.YAML().dump_stream(Stop(failure), [{"a": 1}]),
    "tag-safe_load": with_tag(vy.safe_load),
    "tag-safe_loads": with_tag(vy.safe_loads),
    "tag-parse": with_tag(lambda text: vy.parse(text).to_dict()),
    "tag-YAML.safe_load": with_tag(lambda text: vy.YAML().safe_load(text)),
    "tag-read_markdown_str": with_tag(lambda text: vy.read_markdown_str("---\n" + text + "---\nbody\n")),
    "type-can_parse": with_type("can_parse", lambda: vy.safe_load("a: !c x\n")),
    "type-from_yaml": with_type("from_yaml", lambda: vy.safe_load("a: !c x\n")),
    "type-from_yaml-parse": with_type("from_yaml", lambda: vy.parse("a: !c x\n").to_dict()),
    "type-from_yaml-read_markdown_str": with_type(
        "from_yaml", lambda: vy.read_markdown_str("---\na: !c x\n---\nbody\n")),
    "type-python_type": with_type("python_type", lambda: vy.safe_dump({"a": Thing()})),
    "type-to_yaml": with_type("to_yaml", lambda: vy.safe_dump({"a": Thing()})),
    "type-to_yaml-edit": with_type("to_yaml", lambda: vy.parse("a: 1\n").set("a", Thing())),
    "type-validate": with_type("validate", lambda: vy.validate_custom_types([Thing()])),
    "on_event": lambda failure: vy.parse_stream("a: 1\n", on_event=Stop(failure)),
}


@pytest.fixture
def empty_registries():
    vy.clear_tag_handlers()
    vy.clear_type_handlers()
    yield
    vy.clear_tag_handlers()
    vy.clear_type_handlers()


@pytest.mark.parametrize("failure", [KeyboardInterrupt, lambda: SystemExit(3), Halt],
                         ids=["KeyboardInterrupt", "SystemExit", "own-BaseException"])
@pytest.mark.parametrize("road", STOPPED_ROADS)
def test_a_request_to_stop_goes_on_unchanged(empty_registries, road, failure):
    # An `except ValueError` (or Exception) around a load must not swallow Ctrl-C or sys.exit().
    failure = failure()
    with pytest.raises(BaseException) as info:
        STOPPED_ROADS[road](failure)
    assert info.value is failure


# --- OSError classes of the file functions ---------------------------------------------------------------------

READ_MESSAGE = "Failed to read file: {strerror} (os error {errno})"
WRITE_MESSAGE = "Failed to write file: {strerror} (os error {errno})"

FILE_FUNCTIONS = {
    "parse_file": (vy.parse_file, READ_MESSAGE),
    "YAML.parse_file": (lambda p: vy.YAML().parse_file(p), READ_MESSAGE),
    "read_markdown": (vy.read_markdown, READ_MESSAGE),
    "YAML.load_stream_file": (lambda p: vy.YAML().load_stream_file(p), READ_MESSAGE),
    "load_schema": (lambda p: vy.load_schema("never-registered", p),
                    "failed to read schema file '{path}': {strerror} (os error {errno})"),
    "dump_file": (lambda p: vy.dump_file({"a": 1}, p), WRITE_MESSAGE),
    "YAML.dump_file": (lambda p: vy.YAML().dump_file(p, [{"a": 1}]), WRITE_MESSAGE),
}


def missing_file(tmp_path):
    return str(tmp_path / "missing" / "file.yaml")


def directory(tmp_path):
    return str(tmp_path)


def under_a_file(tmp_path):
    (tmp_path / "plain").write_text("a: 1\n")
    return str(tmp_path / "plain" / "file.yaml")


def unreadable(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root may read and write every file")
    path = tmp_path / "locked.yaml"
    path.write_text("a: 1\n")
    path.chmod(0)
    return str(path)


FAILURES = {
    "missing": (missing_file, FileNotFoundError, errno.ENOENT),
    "directory": (directory, IsADirectoryError, errno.EISDIR),
    "under-a-file": (under_a_file, NotADirectoryError, errno.ENOTDIR),
    "no-permission": (unreadable, PermissionError, errno.EACCES),
}


@pytest.mark.parametrize("failure", FAILURES)
@pytest.mark.parametrize("function", FILE_FUNCTIONS)
def test_file_functions_raise_the_oserror_python_would(tmp_path, function, failure):
    call, message = FILE_FUNCTIONS[function]
    make_path, cls, code = FAILURES[failure]
    path = make_path(tmp_path)
    with pytest.raises(cls) as info:
        call(path)
    exc = info.value
    assert (exc.errno, exc.strerror, exc.filename) == (code, os.strerror(code), path)
    # The message is the module's own, and its one argument.
    assert str(exc) == message.format(path=path, strerror=os.strerror(code), errno=code)
    assert exc.args == (str(exc),)
    # As Python's own open() would have it.
    with pytest.raises(cls):
        open(path, "w" if "dump" in function else "r").close()
    # Pickled (to another process, say), it stays of its class with its attributes.
    again = pickle.loads(pickle.dumps(exc))
    assert isinstance(again, cls)
    assert (again.errno, again.strerror, again.filename, again.args) == (code, os.strerror(code), path, exc.args)


@pytest.mark.parametrize("function", FILE_FUNCTIONS)
def test_file_functions_refuse_a_path_holding_nul(tmp_path, function):
    # The system would stop at the NUL and use the file `a`, which exists and holds a valid schema and document.
    call, _ = FILE_FUNCTIONS[function]
    real = tmp_path / "a"
    real.write_text("rules: []\n")
    with pytest.raises(OSError) as info:
        call(str(real) + "\0zzz")
    verb = "write" if "dump" in function else "read"
    assert str(info.value) == f"Failed to {verb} file: file name contained an unexpected NUL byte"
    assert real.read_text() == "rules: []\n"
    assert "never-registered" not in vy.list_schemas()


def test_the_oserror_message_follows_the_language(tmp_path):
    before = vy.get_language()
    vy.set_language("ja-JP")
    try:
        with pytest.raises(FileNotFoundError) as info:
            vy.parse_file(missing_file(tmp_path))
    finally:
        vy.set_language(before)
    assert str(info.value).startswith("ファイルの読み込みに失敗しました：")
    assert info.value.errno == errno.ENOENT


# --- place attributes ------------------------------------------------------------------------------------------

# (id, text, class, where): `where` is the text at which the error lies (its first occurrence), or an index.
PLACED = [
    ("parse", "a: é\nb: c: d\n", vy.YamlParseError, ": d"),
    ("parse-in-flow", "é: {a: 1, b}: x\n", vy.YamlParseError, ": x"),
    ("unknown-alias", "a: é\nb: *nowhere\n", vy.YamlParseError, "*nowhere"),
    ("duplicate", "é: 1\nb: 2\né: 3\n", vy.YamlDuplicateKeyError, "é: 3"),
    ("duplicate-alias-key", "&k é: 1\n*k : 2\n", vy.YamlDuplicateKeyError, "*k"),
    # The mapping is the first level, so the 1000th bracket opens the 1001st.
    ("depth", "é: " + "[" * 1001 + "]" * 1001 + "\n", vy.YamlMaxDepthError, len("é: ") + 999),
    ("tag-mismatch", "a: é\nb: !!int zwölf\n", vy.YamlParseError, "zwölf"),
    ("tag-on-collection", "é: !!str [1]\n", vy.YamlParseError, "[1]"),
    ("recursive-alias", "é: &a [1, *a]\n", vy.YamlParseError, "*a"),
]

STREAM_PREFIX = "x: é\n---\n"


def expected_place(text, where):
    offset = where if isinstance(where, int) else text.index(where)
    line = text.count("\n", 0, offset) + 1
    column = offset - (text.rfind("\n", 0, offset) + 1) + 1
    return line, column, offset


def check_place(exc, text, where, document):
    line, column, offset = expected_place(text, where)
    assert (exc.line, exc.column, exc.offset, exc.document) == (line, column, offset, document), str(exc)
    # The message is as it was: where it names the place, it names the same one.
    message = str(exc)
    if " line " in message:
        assert message.endswith(f"line {line} column {column}"), message
    if " at char " in message:
        assert f" at char {offset} " in message, message


@pytest.mark.parametrize("loader", SINGLE_LOADERS)
@pytest.mark.parametrize("case,text,cls,where", PLACED)
def test_errors_of_one_document_carry_their_place(loader, case, text, cls, where):
    with pytest.raises(cls) as info:
        SINGLE_LOADERS[loader](text)
    check_place(info.value, text, where, None)


@pytest.mark.parametrize("loader", STREAM_LOADERS)
@pytest.mark.parametrize("case,text,cls,where", PLACED)
def test_errors_of_a_stream_name_their_document(loader, case, text, cls, where):
    stream = STREAM_PREFIX + text + "---\nlast: 1\n"
    with pytest.raises(cls) as info:
        STREAM_LOADERS[loader](stream)
    if not isinstance(where, int):
        where = len(STREAM_PREFIX) + text.index(where)
    else:
        where += len(STREAM_PREFIX)
    check_place(info.value, stream, where, 1)


@pytest.mark.parametrize("loader", SINGLE_LOADERS)
def test_a_second_document_is_placed_at_its_start(loader):
    text = "a: é\n---\nb: 2\n"
    with pytest.raises(vy.YamlParseError) as info:
        SINGLE_LOADERS[loader](text)
    check_place(info.value, text, "---", None)


# A byte order mark decodes to the character U+FEFF, which the offsets count.
@pytest.mark.parametrize("given,mark", [("str", 0), ("bytes-utf-8", 0), ("bytes-utf-16-be", 0), ("bytes-utf-16", 1),
                                        ("binary-file-utf-32", 1), ("text-file", 0)])
def test_offsets_count_characters_of_the_decoded_text(given, mark):
    text = "é😀: 1\né😀: 2\n"
    with pytest.raises(vy.YamlDuplicateKeyError) as info:
        vy.safe_load(GIVEN[given](text))
    assert (info.value.line, info.value.column, info.value.offset) == (2, 1, len("é😀: 1\n") + mark)


def test_errors_of_a_documents_values_name_its_document():
    docs = vy.parse_all_docs(STREAM_PREFIX + "a: 1\n---\nb: !!int zwölf\n")
    assert docs[0].to_dict() == {"x": "é"}
    with pytest.raises(vy.YamlParseError) as info:
        docs[2].to_dict()
    check_place(info.value, docs[2].source(), "zwölf", 2)
    with pytest.raises(vy.YamlParseError) as info:
        vy.parse("b: !!int zwölf\n").to_dict()
    assert info.value.document is None and info.value.line == 1


@pytest.fixture
def failing_tag():
    def handler(text):
        raise ValueError("no " + text)

    vy.register_tag("!fails", handler)
    yield
    vy.remove_tag("!fails")


@pytest.mark.usefixtures("failing_tag")
def test_tag_handler_errors_carry_the_scalars_place():
    text = "a: é\nb: !fails zwölf\n"
    with pytest.raises(vy.YamlTagError) as info:
        vy.safe_load(text)
    assert str(info.value) == "Tag handler '!fails' failed: ValueError: no zwölf"
    check_place(info.value, text, "zwölf", None)
    stream = STREAM_PREFIX + text
    for load in (vy.safe_loads, vy.parse_all_docs):
        with pytest.raises(vy.YamlTagError) as info:
            load(stream)
        check_place(info.value, stream, "zwölf", 1)


# (id, how the events are read, the characters a byte order mark adds before the text).
EVENT_READERS = [
    ("parse_stream", lambda text: list(vy.parse_stream(text)), 0),
    ("parse_stream-callback", lambda text: vy.parse_stream(text, on_event=lambda e: True), 0),
    ("parse_stream-utf-32-be", lambda text: list(vy.parse_stream(text.encode("utf-32-be"))), 0),
    ("load_stream-text", lambda text: list(vy.YAML().load_stream(io.StringIO(text))), 0),
    ("load_stream-utf-16", lambda text: list(vy.YAML().load_stream(io.BytesIO(text.encode("utf-16")))), 1),
]


@pytest.mark.parametrize("reader,read,mark", EVENT_READERS)
@pytest.mark.parametrize("case,text,cls,where", PLACED[:3])
def test_event_stream_errors_carry_place_and_document(reader, read, mark, case, text, cls, where):
    stream = STREAM_PREFIX + text
    with pytest.raises(cls) as info:
        read(stream)
    line, column, offset = expected_place(stream, len(STREAM_PREFIX) + text.index(where))
    exc = info.value
    assert (exc.line, exc.column, exc.offset, exc.document) == (line, column, offset + mark, 1)


def test_event_stream_depth_errors_carry_place_and_document():
    text = STREAM_PREFIX + "[[[x]]]\n"
    with pytest.raises(vy.YamlMaxDepthError) as info:
        vy.parse_stream(text, max_depth=2)
    check_place(info.value, text, "[x]", 1)


# (id, data, schema, class, where): validation's own errors and the data's parse errors.
VALIDATED = [
    ("violation", "name: café\ncount: many\n", "count", vy.YamlValidateError, "many"),
    ("first-placed-violation", "name: café\ncount: many\n", "required", vy.YamlValidateError, "many"),
    ("data-parse-error", "name: café\ncount: [1\n", "count", vy.YamlParseError, len("name: café\ncount: [1\n")),
    ("data-duplicate", "count: 1\ncount: 2\n", "count", vy.YamlParseError, "count: 2"),
]

SCHEMAS = {
    "count": "name: counted\nvalidate:\n  - path: $.count\n    type: int\n",
    "required": "name: counted\nvalidate:\n  - path: $.missing\n    required: true\n  - path: $.count\n    type: int\n",
}


@pytest.mark.parametrize("case,data,schema,cls,where", VALIDATED)
def test_validation_errors_carry_their_place(case, data, schema, cls, where):
    with pytest.raises(cls) as info:
        vy.validate_against_schema(data, SCHEMAS[schema])
    line, column, offset = expected_place(data, where)
    assert (info.value.line, info.value.column, info.value.offset, info.value.document) == (
        line, column, offset, None)


def test_validation_columns_count_as_its_message_does():
    # The violation's column is counted in bytes in the message, and so in the attribute; the offset counts
    # characters.
    data = "ça: x\n"
    schema = "name: c\nvalidate:\n  - path: $.ça\n    type: int\n"
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_schema(data, schema)
    assert str(info.value).startswith("1:6: ")
    assert (info.value.line, info.value.column, info.value.offset) == (1, 6, 4)


@pytest.mark.parametrize("call,cls", [
    (lambda: vy.safe_load("a: 1", schema="nope"), vy.YamlTypeError),
    (lambda: vy.parse("a: 1")._set_path(["a", "b"], 1), vy.YamlEditError),
    (lambda: vy.safe_dump({1: "a", "1": "b"}), vy.YamlSerializeError),
    (lambda: vy.validate_against_registered_schema("a: 1", "never-registered"), vy.YamlValidateError),
])
def test_errors_without_a_place_answer_none(call, cls):
    with pytest.raises(cls) as info:
        call()
    assert (info.value.line, info.value.column, info.value.offset, info.value.document) == (None,) * 4
