"""The application installed in a test user's data folder as its package
installs it: the desktop entry (starting the executable under test) and the
theme icons. Shells match windows and notifications to the entry by its id,
and servers find the notifications' icon by its name."""

import os
import shutil

from desktops.tray_on_shell import VELMORA_UI

BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR", "")
APP_ID = "io.velmora.VelmoraUI"


def install_application(home):
    """The built desktop entry (starting the executable under test) and the
    theme icons, under the user's ~/.local/share."""
    share = os.path.join(str(home), ".local/share")
    os.makedirs(os.path.join(share, "applications"), exist_ok=True)
    with open(os.path.join(BUILD_DIR, "packaging/english", f"{APP_ID}.desktop")) as f:
        entry = f.read()
    entry = entry.replace("Exec=velmora-ui", f"Exec={VELMORA_UI}")
    entry = entry.replace("TryExec=velmora-ui", f"TryExec={VELMORA_UI}")
    with open(os.path.join(share, "applications", f"{APP_ID}.desktop"), "w") as f:
        f.write(entry)
    shutil.copytree(os.path.join(BUILD_DIR, "packaging/icons"),
                    os.path.join(share, "icons/hicolor"), dirs_exist_ok=True)
