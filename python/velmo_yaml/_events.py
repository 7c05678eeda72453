"""The type of the event dictionaries that parse_stream, StreamIterator and YamlStream hand out, for annotating
the callbacks and loops that take them: `def on_event(event: velmo_yaml.YamlEvent) -> bool`."""

from typing import Optional, TypedDict


class YamlEvent(TypedDict):
    """One parser event. `line` and `column` count from 0 and give where the event starts (for a node with an
    anchor or tag, where the first of them starts). `type` is one of stream_start, stream_end, document_start,
    document_end, mapping_start, mapping_end, sequence_start, sequence_end, scalar, alias, comment; the other keys
    are None where they do not apply."""

    line: int
    column: int
    type: str
    value: Optional[str]
    style: Optional[str]
    anchor: Optional[str]
    tag: Optional[str]


YamlEvent.__module__ = "velmo_yaml"
