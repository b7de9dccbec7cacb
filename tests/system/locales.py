"""The environment of a user with another language: a locale generated for
the test (glibc reads it from LOCPATH, so the machine's locales stay as they
are) and the build's catalogues (VELMORA_LOCALEDIR)."""

import os
import subprocess

BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR", "")


def generate_locale(directory, name="de_DE.UTF-8"):
    """Compiles the locale `name` (LANGUAGE_TERRITORY.CHARMAP) from the
    sources of Debian's locales package into `directory`."""
    source, charmap = name.split(".", 1)
    result = subprocess.run(["localedef", "--no-archive", "-i", source, "-f", charmap,
                             os.path.join(str(directory), name)],
                            capture_output=True, text=True, timeout=300)
    # localedef's status 1 means warnings only; the locale is written.
    assert result.returncode in (0, 1), result.stdout + result.stderr
    assert os.path.isdir(os.path.join(str(directory), name)), result.stdout + result.stderr


def language_env(lang, locales_dir=None):
    """Variables that make the program speak `lang` (a locale name such as
    de_DE.UTF-8, or C.UTF-8) with the build's catalogues at hand."""
    env = {"LANG": lang, "VELMORA_LOCALEDIR": os.path.join(BUILD_DIR, "locale")}
    if locales_dir is not None:
        env["LOCPATH"] = str(locales_dir)
    return env
