"""Child interpreters under the sanitizers: `make test-asan` preloads AddressSanitizer into every interpreter it
starts, children included. Its shadow memory alone takes terabytes of address space, so a child cannot run under
an address-space cap there; the run's own RSS limit (ASAN_OPTIONS hard_rss_limit_mb) still stops a runaway."""

import os

import pytest

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

# For tests that measure memory itself (a cap's MemoryError, a peak resident size): the sanitizers' shadow memory
# and quarantine make those numbers meaningless.
measures_memory = pytest.mark.skipif(SANITIZED, reason="memory use is the sanitizers' own under AddressSanitizer")


def address_space_cap(limit):
    """Python source that caps the interpreter's address space at `limit` bytes (nothing under the sanitizers)."""
    if SANITIZED:
        return ""
    return f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))\n"
