"""The library's lines go to the logging logger "kelvor": traces at DEBUG,
the default breakpoint report at INFO, failures at WARNING; set_log(fn)
takes them instead. A program that configures no logging sees none of them,
and a failing load raises once."""

import logging
import subprocess
import sys

import pytest

import kelvor


def records(caplog):
    return [(r.name, r.levelno, r.getMessage()) for r in caplog.records]


def test_lines_reach_the_logger_at_their_levels(caplog, tmp_path):
    song = kelvor.Song()
    with caplog.at_level(logging.DEBUG, logger="kelvor"):
        song.breakpoints[0] = 0x2A
        song.breakpoints[0] = 0x2B
        song.render(10)
        with pytest.raises(kelvor.Error):
            kelvor.Song.load(tmp_path / "missing.klt")
    assert records(caplog) == [
        ("kelvor", logging.DEBUG, "NewBP"),
        ("kelvor", logging.DEBUG, "case 1"),
        ("kelvor", logging.DEBUG, "NewBP"),
        ("kelvor", logging.DEBUG, "case 0"),
        ("kelvor", logging.INFO, "Song::Break(2b)"),
        ("kelvor", logging.WARNING, f"{tmp_path / 'missing.klt'}: no such file"),
    ]


def test_set_log_takes_the_lines_and_none_gives_them_back(caplog):
    lines = []
    with caplog.at_level(logging.DEBUG, logger="kelvor"):
        kelvor.set_log(lines.append)
        try:
            kelvor.Song().breakpoints[5] = 1
        finally:
            kelvor.set_log(None)
        assert lines == ["NewBP", "case 1"] and caplog.records == []
        kelvor.Song().breakpoints[5] = 1
    assert [r.getMessage() for r in caplog.records] == ["NewBP", "case 1"]


def test_a_path_that_is_not_utf8_is_logged_escaped(caplog, tmp_path):
    with caplog.at_level(logging.WARNING, logger="kelvor"):
        with pytest.raises(kelvor.Error):
            kelvor.Song.load(bytes(tmp_path) + b"/\xff.klt")
    assert records(caplog) == [("kelvor", logging.WARNING, f"{tmp_path}/\\xff.klt: no such file")]


def test_a_program_without_logging_prints_nothing():
    program = """
import kelvor
song = kelvor.Song()
song.breakpoints[0] = 1
song.render(10)
try:
    kelvor.Song.load("missing.klt")
except kelvor.Error as error:
    print("raised:", error)
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                          check=False)
    assert (done.returncode, done.stdout, done.stderr) == (0, "raised: missing.klt: no such file\n", "")
