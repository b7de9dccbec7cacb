"""Where the build put the generated desktop files and the .deb."""

import glob
import os

PACKAGING_DIR = os.environ.get("VELMORA_PACKAGING_DIR", "")
PACKAGE_DIR = os.environ.get("VELMORA_PACKAGE_DIR", "")
APP_ID = os.environ.get("VELMORA_APP_ID", "")
VERSION = os.environ.get("VELMORA_VERSION", "")


def generated(*parts):
    return os.path.join(PACKAGING_DIR, *parts)


def deb_path():
    """The one .deb the package target built; fails when there is none."""
    found = glob.glob(os.path.join(PACKAGE_DIR, f"velmora-ui_{VERSION}_*.deb"))
    assert len(found) == 1, (f"expected one velmora-ui .deb in {PACKAGE_DIR} (build the "
                             f"'package' target first), found {found}")
    return found[0]
