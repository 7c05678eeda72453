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



def __getattr__(name: str) -> object:
    # The version is looked up on first use: importing importlib.metadata would slow every import of the package.
    if name != "__version__":
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    from importlib import metadata
    from pathlib import Path

    global __version__
    here = Path(__file__).resolve().parent
    installed = list(metadata.distributions(name="velmo-yaml"))
    # The copy imported need not be the first on the path: a build tree may stand ahead of an install.
    found = [d.version for d in installed if Path(str(d.locate_file("velmo_yaml"))).resolve() == here]
    if not found:
        # A build tree has no metadata; configuring it wrote the project's version beside the package. An editable
        # install keeps its package files away from its metadata.
        build_version = here / "_build_version.txt"
        if build_version.is_file():
            found = [build_version.read_text(encoding="utf-8").strip()]
        else:
            found = [d.version for d in installed] or ["0+unknown"]
    __version__ = found[0]
    return __version__
