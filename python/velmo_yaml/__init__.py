"""velmo-yaml: high-performance YAML parsing with perfect round-trip support."""

# The native module holds the loading, dumping, streaming and editing; the package re-exports it under its public
# name, with the Python editing layer (live containers, public edit methods) on top of its document class.
from velmo_yaml import _native
from velmo_yaml._native import *  # noqa: F401,F403
from velmo_yaml._containers import YamlList, YamlMapping, YamlStaleContainerError
from velmo_yaml._document import YamlDocument
from velmo_yaml._events import YamlEvent

# The parse functions make their documents of this class.
_native._document_class = YamlDocument
