"""YAML.load_stream and YAML.load_stream_file: events read lazily from a file object or a file."""

import io
import os
import subprocess
import sys
import tempfile
import textwrap
import threading

import pytest

import velmo_yaml as vy
from sanitizers import address_space_cap, measures_memory
from yaml_suite import SUITE, cases


class Pieces:
    """A file object whose read() hands out the given pieces one per call (an exception piece is raised), then
    `end` forever. Records the arguments of every call."""

    def __init__(self, pieces, end=b""):
        self.pieces = list(pieces)
        self.end = end
        self.calls = []

    def read(self, *args):
        self.calls.append(args)
        if not self.pieces:
            return self.end
        piece = self.pieces.pop(0)
        if isinstance(piece, BaseException):
            raise piece
        return piece


def split(data, size):
    return [data[i : i + size] for i in range(0, len(data), size)]


def brief(events):
    """(type, value) of each event."""
    return [(e["type"], e["value"]) for e in events]


A1 = [
    ("stream_start", None),
    ("document_start", None),
    ("mapping_start", None),
    ("scalar", "a"),
    ("scalar", "1"),
    ("mapping_end", None),
    ("document_end", None),
    ("stream_end", None),
]


def drain_until_error(stream):
    """The events delivered before the stream raised, and the exception it raised."""
    got = []
    with pytest.raises(vy.YamlParseError) as info:
        for event in stream:
            got.append(event)
    return got, info.value


# ---------------------------------------------------------------------------------------------------------------
# Input: chunk boundaries, what read() returns, read failures


TEXT = "k: é€😀\nl: [ü, ß]\n"
VALUES = ["k", "é€😀", "l", "ü", "ß"]


@pytest.mark.parametrize("size", [1, 2, 3, 5, 7])
def test_a_character_cut_between_chunks_decodes_whole(size):
    stream = vy.YAML().load_stream(Pieces(split(TEXT.encode(), size)))
    assert [e["value"] for e in stream if e["type"] == "scalar"] == VALUES


@pytest.mark.parametrize(
    "pieces",
    [
        [TEXT],
        split(TEXT, 3),
        [TEXT.encode()],
        [bytearray(TEXT.encode())],
        [memoryview(TEXT.encode())],
        [list(TEXT.encode())],
        [TEXT[:4], TEXT[4:].encode()],  # str and bytes mixed
    ],
    ids=["str", "str-pieces", "bytes", "bytearray", "memoryview", "int-list", "mixed"],
)
def test_read_may_return_str_or_bytes(pieces):
    file_obj = Pieces(pieces)
    stream = vy.YAML().load_stream(file_obj)
    assert [e["value"] for e in stream if e["type"] == "scalar"] == VALUES
    # Every read asks for 65536, and the end is found with one empty read.
    assert file_obj.calls == [(65536,)] * (len(pieces) + 1)


def test_text_file_object():
    stream = vy.YAML().load_stream(io.StringIO("a: 1\n"))
    assert brief(stream) == A1


class Unprintable(Exception):
    def __str__(self):
        raise ValueError("no text")


class Outer:
    class Inner(Exception):
        pass


@pytest.mark.parametrize(
    "bad, message",
    [
        (OSError("boom"), "file read failed: OSError: boom"),
        (Outer.Inner("deep"), "file read failed: Outer.Inner: deep"),
        (Unprintable(), "file read failed: Unprintable: <exception str() failed>"),
        (None, "Expected str or bytes from file object read()"),
        (5, "Expected str or bytes from file object read()"),
        ("\ud800", "Expected str or bytes from file object read()"),
        ([1, 256], "Expected str or bytes from file object read()"),
        (b"\xff", "Invalid UTF-8 at byte 5 (line 2, column 1): [255]"),
    ],
    ids=["raises", "nested-class", "str-fails", "none", "int", "surrogate", "byte-out-of-range", "invalid"],
)
def test_input_failure_after_clean_input_comes_after_the_events(bad, message):
    # A clean first chunk, then a failure: the events of the clean part through stream_end, then one error.
    file_obj = Pieces([b"a: 1\n", bad])
    stream = vy.YAML().load_stream(file_obj)
    got, error = drain_until_error(stream)
    assert brief(got) == A1
    assert str(error) == "YAML parse error: " + message
    assert list(stream) == []
    assert repr(stream) == "<YamlStream finished>"
    assert len(file_obj.calls) == 2  # nothing is read after the failure


def test_input_ending_inside_a_character():
    file_obj = Pieces([b"a: 1\n", b"b: \xe2\x82"])
    got, error = drain_until_error(vy.YAML().load_stream(file_obj))
    assert brief(got) == A1[:5] + [("scalar", "b"), ("scalar", "")] + A1[5:]
    assert str(error) == "YAML parse error: Invalid UTF-8 (truncated) at byte 8 (line 2, column 4): [226, 130]"
    assert len(file_obj.calls) == 3  # the end is found by an empty read


def test_invalid_bytes_are_placed_and_listed_briefly():
    got, error = drain_until_error(vy.YAML().load_stream(Pieces([b"a: 1\n\xc0\xafzz\n", b"b: 2\n"])))
    assert brief(got) == A1
    assert str(error) == "YAML parse error: Invalid UTF-8 at byte 5 (line 2, column 1): [192, 175, 122, 122, 10]"


# (the input, read 65536 bytes at a time, the message, (line, column, offset in characters))
PLACED_INPUT_FAILURES = [
    # One bad byte before a whole chunk of good ones: its place and a few bytes, not the chunk.
    (b"\xff" + b"a: 1\n" * 14_000, "Invalid UTF-8 at byte 0 (line 1, column 1): [255, 97, 58, 32, 49, 10, 97, 58, ...]",
     (1, 1, 0)),
    # In a later chunk, after characters of two bytes: the offset counts bytes, the column characters.
    (b"a: 1\n" * 14_000 + "é: ".encode() + b"\xc3(x", "Invalid UTF-8 at byte 70004 (line 14001, column 4): [195, 40, 120]",
     (14001, 4, 70003)),
    (b"k: v\n" * 20_000 + b"\xe2\x82", "Invalid UTF-8 (truncated) at byte 100000 (line 20001, column 1): [226, 130]",
     (20001, 1, 100000)),
]


@pytest.mark.parametrize("data, message, place", PLACED_INPUT_FAILURES)
def test_undecodable_input_is_placed(data, message, place, tmp_path):
    path = tmp_path / "in.yaml"
    path.write_bytes(data)
    for stream in (vy.YAML().load_stream(io.BytesIO(data)), vy.YAML().load_stream_file(str(path))):
        _, error = drain_until_error(stream)
        assert str(error) == "YAML parse error: " + message
        assert (error.line, error.column, error.offset) == place


@pytest.mark.parametrize("first", [b"a: [1, ", b"a:\n  - {b: ", b"- 'open"])
def test_a_read_failure_inside_a_document_is_reported_as_one(first):
    got, error = drain_until_error(vy.YAML().load_stream(Pieces([first, OSError("boom")])))
    assert str(error) == "YAML parse error: file read failed: OSError: boom"
    lines = first.split(b"\n")
    assert (error.line, error.column) == (len(lines), len(lines[-1]) + 1)


def test_parse_error_in_the_middle():
    stream = vy.YAML().load_stream(io.BytesIO(b"a: 1\nb: [x, y\n"))
    got, error = drain_until_error(stream)
    assert [e["value"] for e in got if e["type"] == "scalar"] == ["a", "1", "b", "x", "y"]
    assert str(error).startswith("YAML parse error: ")
    with pytest.raises(vy.YamlParseError) as loading:
        vy.safe_load("a: 1\nb: [x, y\n")
    assert str(error) == str(loading.value)
    assert list(stream) == []


# ---------------------------------------------------------------------------------------------------------------
# Events: anchors, aliases, comments


def test_anchors_and_aliases_keep_their_written_names():
    stream = vy.YAML().load_stream(io.BytesIO(b"x: &first 1\ny: *first\nz: &m {k: v}\nw: *m\n"))
    events = list(stream)
    assert [(e["type"], e["value"], e["anchor"]) for e in events if e["anchor"] or e["type"] == "alias"] == [
        ("scalar", "1", "first"),
        ("alias", "first", None),
        ("mapping_start", None, "m"),
        ("alias", "m", None),
    ]


def test_alias_to_an_earlier_document_is_the_loading_error():
    text = "a: &x 1\n---\nb: *x\n"
    got, error = drain_until_error(vy.YAML().load_stream(io.StringIO(text)))
    assert [e["value"] for e in got if e["type"] == "scalar"] == ["a", "1", "b"]
    with pytest.raises(vy.YamlParseError) as loading:
        vy.safe_loads(text)
    assert str(error) == str(loading.value)
    assert "unknown anchor" in str(error)


def test_comments_produce_no_events():
    stream = vy.YAML().load_stream(io.StringIO("# head\na: 1 # inline\n# tail\n"))
    assert brief(stream) == A1


def test_event_dictionaries_and_positions():
    text = "a: !!str 'q'\nb: \"x\\ty\"\n"
    events = list(vy.YAML().load_stream(io.StringIO(text)))
    assert events == list(vy.parse_stream(text))
    scalars = [e for e in events if e["type"] == "scalar"]
    assert list(scalars[0]) == ["line", "column", "type", "value", "style", "anchor", "tag"]
    assert [(e["value"], e["style"], e["tag"]) for e in scalars] == [
        ("a", "plain", None),
        ("q", "single_quoted", "!!str"),
        ("b", "plain", None),
        ("x\ty", "double_quoted", None),
    ]
    assert [(e["line"], e["column"]) for e in scalars if e["tag"] is None] == [(0, 0), (1, 0), (1, 3)]


# ---------------------------------------------------------------------------------------------------------------
# Life cycle: construction, close, repr, exclusive use


def test_construction_failures():
    with pytest.raises(vy.YamlTypeError, match=r"^Expected an object with a read\(\) method$"):
        vy.YAML().load_stream(object())
    with pytest.raises(OSError) as info:
        vy.YAML().load_stream_file("/nonexistent/velmo/stream.yaml")
    assert str(info.value).startswith("Failed to read file: ")


def test_a_directory_is_refused_when_opened(tmp_path):
    # As open() refuses it: before any event, with the class, number and name Python gives.
    with pytest.raises(IsADirectoryError) as info:
        vy.YAML().load_stream_file(str(tmp_path))
    assert str(info.value) == "Failed to read file: Is a directory (os error 21)"
    assert (info.value.errno, info.value.filename) == (21, str(tmp_path))


def test_load_stream_file_reads_the_file(tmp_path):
    path = tmp_path / "a.yaml"
    path.write_bytes(b"a: 1\n")
    stream = vy.YAML().load_stream_file(str(path))
    assert repr(stream) == "<YamlStream running>"
    assert iter(stream) is stream
    assert brief(stream) == A1
    assert repr(stream) == "<YamlStream finished>"
    with pytest.raises(StopIteration):
        next(stream)


def test_close_before_the_first_event_reads_nothing():
    file_obj = Pieces([b"a: 1\n"])
    stream = vy.YAML().load_stream(file_obj)
    assert stream.close() is None
    assert file_obj.calls == []
    assert list(stream) == []
    assert repr(stream) == "<YamlStream finished>"
    stream.close()
    assert file_obj.calls == []


def test_close_and_del_end_a_running_stream():
    for end in ("close", "__del__"):
        file_obj = Pieces(split(b"a: 1\n" * 100, 10))
        stream = vy.YAML().load_stream(file_obj)
        assert next(stream)["type"] == "stream_start"
        assert getattr(stream, end)() is None
        calls = len(file_obj.calls)
        assert list(stream) == []
        assert len(file_obj.calls) == calls
        assert repr(stream) == "<YamlStream finished>"


def test_concurrent_use_is_refused():
    entered, release = threading.Event(), threading.Event()

    class Blocking:
        def __init__(self):
            self.sent = False

        def read(self, size):
            if self.sent:
                return b""
            entered.set()
            release.wait(10)
            self.sent = True
            return b"a: 1\n"

    stream = vy.YAML().load_stream(Blocking())
    first = []
    worker = threading.Thread(target=lambda: first.append(next(stream)))
    worker.start()
    try:
        assert entered.wait(10)
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            next(stream)
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            stream.close()
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            repr(stream)
    finally:
        release.set()
        worker.join(10)
    assert first[0]["type"] == "stream_start"
    assert brief(stream) == A1[1:]


def test_docstrings_and_class():
    stream = vy.YAML().load_stream(io.BytesIO(b""))
    cls = type(stream)
    assert cls.__name__ == "YamlStream"
    assert vy.YamlStream is cls
    assert cls.__doc__ == (
        "Lazy, constant-memory stream of YAML documents from a [`ChunkCharIter`].\n\n"
        "`__next__` parses exactly one event per call (driving the event parser\n"
        "incrementally), so a large file is never fully buffered. Errors surface\n"
        "exactly once as a `YamlParseError`; after an error or `close()` the\n"
        "iterator returns `None` (StopIteration)."
    )
    assert cls.close.__doc__ == "提前终止：停止读取后续 chunk。幂等。"
    assert vy.YAML.load_stream.__doc__ == (
        "Lazy event iterator: incrementally read from `file_obj` (read() returns str or bytes)."
    )
    assert vy.YAML.load_stream_file.__doc__ == (
        "Lazy event iterator: incrementally read from file path (native file handle, no GIL blocking)."
    )


# ---------------------------------------------------------------------------------------------------------------
# The YAML test suite: the same events as parse_stream, without the comments

ALL = cases()


@pytest.mark.skipif(not SUITE.is_dir(), reason="the YAML test suite is not beside the repository")
@pytest.mark.parametrize("folder", [folder for _, folder in ALL], ids=[case_id for case_id, _ in ALL])
def test_suite_case_streams_like_parse_stream(folder):
    data = (folder / "in.yaml").read_bytes()
    try:
        expected = [e for e in vy.parse_stream(data) if e["type"] != "comment"]
    except vy.YamlParseError as error:
        got, streamed = drain_until_error(vy.YAML().load_stream(io.BytesIO(data)))
        assert str(streamed) == str(error)
        return
    stream = vy.YAML().load_stream(io.BytesIO(data))
    got = list(stream)
    if not expected:
        # parse_stream gives nothing for a blank text; the parser still opens and closes the stream.
        assert brief(got) == [("stream_start", None), ("stream_end", None)]
    else:
        assert got == expected
    # Cut into pieces of 3 bytes, the events are the same.
    assert list(vy.YAML().load_stream(Pieces(split(data, 3)))) == got


# ---------------------------------------------------------------------------------------------------------------
# Constant memory over a file far larger than any buffer

CHILD = address_space_cap(2 << 30) + textwrap.dedent(
    """
    import resource, sys
    import velmo_yaml as vy
    path, how = sys.argv[1], sys.argv[2]
    if how == "file":
        stream = vy.YAML().load_stream_file(path)
        count = sum(1 for _ in stream)
    else:
        with open(path, "rb") as f:
            count = sum(1 for _ in vy.YAML().load_stream(f))
    print(count, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    """
)

ITEM = "- {name: " + "ä€x" * 50 + ", list: [" + "y" * 60 + ", 2]}\n"
ITEM_EVENTS = 9  # mapping_start, name, its value, list, sequence_start, 2 scalars, sequence_end, mapping_end


def write_items(path, count):
    block = ITEM.encode() * 4096
    with open(path, "wb") as f:
        written = 0
        while written < count:
            n = min(4096, count - written)
            f.write(block if n == 4096 else ITEM.encode() * n)
            written += n


def stream_in_child(path, how):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run(
        [sys.executable, "-c", CHILD, path, how], capture_output=True, text=True, env=env, timeout=600, check=True
    ).stdout.split()
    return int(out[0]), int(out[1])  # events, peak resident KiB


@measures_memory
@pytest.mark.parametrize("how", ["file", "file_obj"])
def test_a_large_file_streams_in_constant_memory(how):
    big_items = (200 * 1024 * 1024) // len(ITEM.encode()) + 1
    with tempfile.TemporaryDirectory() as folder:
        tiny, big = os.path.join(folder, "tiny.yaml"), os.path.join(folder, "big.yaml")
        write_items(tiny, 10)
        write_items(big, big_items)
        assert os.path.getsize(big) >= 200 * 1024 * 1024
        tiny_events, tiny_peak = stream_in_child(tiny, how)
        big_events, big_peak = stream_in_child(big, how)
    assert tiny_events == 6 + 10 * ITEM_EVENTS
    assert big_events == 6 + big_items * ITEM_EVENTS
    assert big_peak - tiny_peak < 32 * 1024


class SelfStreamingReader:
    """A reader that keeps its own stream: reader -> stream -> its read method -> reader, a cycle."""

    def __init__(self, path):
        self.file = open(path, encoding="utf-8")
        self.stream = vy.YAML().load_stream(self)
        next(self.stream)

    def read(self, size):
        return self.file.read(size)


class DocumentOwner:
    def __init__(self, path):
        self.doc = vy.parse("a: 1\n")
        self.doc.owner = self


@pytest.mark.parametrize("make", [SelfStreamingReader, DocumentOwner])
def test_objects_in_cycles_are_collected(tmp_path, make):
    import gc
    import weakref

    path = tmp_path / "doc.yaml"
    path.write_text("a: 1\n" * 2000, encoding="utf-8")
    gc.collect()
    fds_before = len(os.listdir("/proc/self/fd"))
    alive = []
    for _ in range(200):
        obj = make(path)
        alive.append(weakref.ref(obj))
        del obj
    gc.collect()
    assert [ref for ref in alive if ref() is not None] == []
    assert len(os.listdir("/proc/self/fd")) == fds_before
