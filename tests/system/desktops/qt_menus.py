"""A user at a Qt panel's tray menu (Plasma, LXQt): the menu opened from the
icon, a network's submenu opened from its row, read through the
accessibility events the menus send, and their windows' places."""

from desktops.menu_reader import centre, reads_as, row
from desktops.tray_on_shell import QUIT
from desktops.xsession import SCREEN_H, SCREEN_W, wait_until


def on_screen(box):
    x, y, w, h = box
    return x >= 0 and y >= 0 and x + w <= SCREEN_W and y + h <= SCREEN_H


def shown_menus(shell):
    """The override-redirect windows of a menu's size, bottom to top (GTK
    keeps tiny ones of its own off the screen)."""
    return [w for w in shell.session.popups() if w[3] > 20 and w[4] > 20]


def open_menu(shell, button=1):
    """The user clicks the icon; returns the top-level menu as the panel
    shows it, and its window (id, x, y, width, height)."""
    # A click that lands while a busy panel is still settling opens nothing:
    # the user clicks again when no menu window shows up.
    for attempt in range(3):
        before = {w[0] for w in shell.session.popups()}
        shell.session.click(*shell.icon, button=button)
        try:
            wait_until(lambda: {w[0] for w in shell.session.popups()} - before, 20,
                       "a new menu window")
            break
        except AssertionError:
            if attempt == 2:
                raise
    top = shell.menus.wait_for_menu(lambda m: m["showing"] and row(m, QUIT) is not None, 60,
                                    "the tray menu in the panel")
    window = wait_until(lambda: shown_menus(shell), 30, "the menu's window")[-1]
    return top, window


def open_submenu(shell, top, label, first_row, menu_window, walk_in=True):
    """The user clicks a network's row (hovering does not reach Qt's menus
    under Xvfb without a window manager), then presses Down to walk its
    rows, which takes the focus into it as a screen reader user would
    (GTK's menus are read as they open: `walk_in` false); returns the
    submenu as read then and the place of its window (x, y, width, height)
    once the panel has filled it."""
    shell.session.click(*centre(row(top, label)))

    def filled_window():
        others = [w for w in shown_menus(shell) if w[0] != menu_window[0]]
        return others and others[-1][3] > 100 and others[-1]

    place = wait_until(filled_window, 60, f"the submenu of {label!r} to open")[1:]
    if walk_in:
        shell.session.key("Down")
    submenu = shell.menus.wait_for_menu(
        lambda m: m["showing"] and bool(m["rows"]) and reads_as(m["rows"][0]["name"], first_row), 60,
        f"the submenu of {label!r}")
    return submenu, place


def close_menus(shell):
    shell.session.key("Escape", "Escape", "Escape")
    wait_until(lambda: not shell.session.popups(), 30, "the menus to close")
