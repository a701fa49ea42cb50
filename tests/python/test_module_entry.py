import pytest

import mivora
from mivora import _core


def test_run_cli_version_returns_zero(capfd):
    assert _core.run_cli(["--version"]) == 0
    assert mivora.__version__ in capfd.readouterr().out


@pytest.mark.parametrize("bad", ["--version", [1], ["--version", None], b"--version"])
def test_run_cli_refuses_anything_but_a_sequence_of_str(bad):
    with pytest.raises(TypeError, match="args"):
        _core.run_cli(bad)


def test_run_cli_accepts_tuple_and_keyword():
    assert _core.run_cli(args=("--version",)) == 0
