# The native module of the package: every public name of `velmo_yaml` comes from it, so its stubs are the
# package's; the document class here is the native base of the package's.
from typing import Any

from velmo_yaml import *  # noqa: F401,F403

def __getattr__(name: str) -> Any: ...
