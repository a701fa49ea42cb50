"""The judge of the sanitized pass: a leak fails it only through our package."""

import subprocess
import sys
from pathlib import Path

import pytest

VERDICT = Path(__file__).resolve().parents[2] / "tools" / "sanitizer_verdict.py"
OURS = "/work/build/asan-site"

INTERPRETER_LEAK = """
==41==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 576 byte(s) in 1 object(s) allocated from:
    #0 0x7f01 in __interceptor_malloc asan_malloc_linux.cpp:69 {/lib/x86_64-linux-gnu/libasan.so.8}
    #1 0x5601  (/usr/bin/python3.13+0x1c4f2a) {/usr/bin/python3.13}
    #2 0x5602  (/usr/bin/python3.13+0x1c5000) {/usr/bin/python3.13}

Indirect leak of 64 byte(s) in 2 object(s) allocated from:
    #0 0x7f01 in __interceptor_malloc asan_malloc_linux.cpp:69 {/lib/x86_64-linux-gnu/libasan.so.8}
    #1 0x7e02 in _PyMem_RawMalloc Objects/obmalloc.c:63 {/opt/py/lib/libpython3.11.so.1.0}

SUMMARY: AddressSanitizer: 640 byte(s) leaked in 3 allocation(s).
"""

MODULE_LEAK = """
==42==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 48 byte(s) in 1 object(s) allocated from:
    #0 0x7f01 in __interceptor_malloc asan_malloc_linux.cpp:69 {/lib/x86_64-linux-gnu/libasan.so.8}
    #1 0x7d01 in curl_easy_init easy.c:10 {/lib/x86_64-linux-gnu/libcurl.so.4}
    #2 0x7c01 in mivora::net::open() ../../src/core/net/curl.cpp:12 {%s/mivora/_core.abi3.so}
    #3 0x5601  (/usr/bin/python3.13+0x1c4f2a) {/usr/bin/python3.13}

SUMMARY: AddressSanitizer: 48 byte(s) leaked in 1 allocation(s).
""" % OURS

HEAP_OVERFLOW = """
==43==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000018
READ of size 1 at 0x602000000018 thread T0
    #0 0x5601 in main t.c:3 {/usr/bin/git}
"""

UNDEFINED = """
../../src/core/util/text.cpp:40:12: runtime error: signed integer overflow
"""

# A directory merely beginning like ours is not ours.
NEIGHBOUR_LEAK = MODULE_LEAK.replace(OURS + "/", OURS + "-old/")


@pytest.mark.parametrize("reports, status, counted", [
    ([], 0, "0 against mivora, 0 leaks"),
    ([INTERPRETER_LEAK], 0, "0 against mivora, 2 leaks"),
    ([INTERPRETER_LEAK, MODULE_LEAK], 1, "1 against mivora, 2 leaks"),
    ([NEIGHBOUR_LEAK], 0, "0 against mivora, 1 leaks"),
    ([HEAP_OVERFLOW], 1, "1 against mivora"),
    ([UNDEFINED], 1, "1 against mivora"),
])
def test_only_leaks_through_our_package_and_every_error_fail(tmp_path, reports, status, counted):
    for number, text in enumerate(reports):
        (tmp_path / f"report.{100 + number}").write_text(text)
    run = subprocess.run([sys.executable, str(VERDICT), str(tmp_path), OURS],
                         capture_output=True, text=True)
    assert (run.returncode, counted in run.stdout) == (status, True), run.stdout + run.stderr
    if status:
        assert "report.10" in run.stderr
