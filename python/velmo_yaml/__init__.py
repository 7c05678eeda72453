"""velmo-yaml: high-performance YAML parsing with perfect round-trip support."""

# The native module holds the whole surface; the package re-exports it under its public name so that Python code
# (the editing layer, the command line) can live beside it.
from velmo_yaml._native import *  # noqa: F401,F403
