"""Acting as a user inside GNOME Shell when no X server serves its input: a
small extension of the test's own puts the shell in unsafe mode, so that
org.gnome.Shell.Eval runs JavaScript in it. Through it the test moves a
Clutter virtual pointer (the clicks reach the shell as a user's would),
reads the menus the shell drew, the windows it manages and the
notifications it shows; org.gnome.Shell.Screenshot saves the screen."""

import ast
import json
import os
import subprocess

from gi.repository import Gio, GLib

from desktops.xsession import wait_until

HELPER = "velmora-test-eval@velmora.io"

METADATA = {
    "uuid": HELPER,
    "name": "Velmora test helper",
    "description": "Lets the tests evaluate JavaScript in the shell",
    "shell-version": ["43"],
}
EXTENSION_JS = """/* exported init */
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
"""

# Helpers defined once in the shell, under globalThis.velmora.
PRELUDE = r"""
const {Clutter, GLib, Shell} = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;
globalThis.velmora = {
    // A headless seat has neither pointer nor keyboard: these are the
    // user's (wl-copy, like any client, needs a seat with a keyboard).
    devices() {
        if (!this.pointer) {
            const seat = Clutter.get_default_backend().get_default_seat();
            this.pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
            this.keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        }
        return true;
    },
    type(text, enter) {
        this.devices();
        let t = GLib.get_monotonic_time();
        const keys = [...text].map(c => Clutter.unicode_to_keysym(c.codePointAt(0)));
        if (enter)
            keys.push(Clutter.KEY_Return);
        for (const key of keys) {
            this.keyboard.notify_keyval(t += 1000, key, Clutter.KeyState.PRESSED);
            this.keyboard.notify_keyval(t += 1000, key, Clutter.KeyState.RELEASED);
        }
        return true;
    },
    click(x, y) {
        this.devices();
        const t = GLib.get_monotonic_time();
        this.pointer.notify_absolute_motion(t, x, y);
        this.pointer.notify_button(t + 1000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        this.pointer.notify_button(t + 2000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
        return true;
    },
    indicator() {
        for (const [key, actor] of Object.entries(Main.panel.statusArea)) {
            if (key.includes('tray_id'))
                return actor;
        }
        return null;
    },
    box(actor) {
        const [x, y] = actor.get_transformed_position();
        const [w, h] = actor.get_transformed_size();
        return [Math.round(x), Math.round(y), Math.round(w), Math.round(h)];
    },
    // The row labelled `label` in `menu` (a PopupMenu), or null.
    find(menu, label) {
        return menu._getMenuItems().find(i => i.label && i.label.get_text() === label) || null;
    },
    // The row at the end of the labels' path, scrolled into view as the
    // keyboard's focus would; null when a label is missing.
    reach(path) {
        let menu = this.indicator().menu;
        let item = null;
        for (const label of path) {
            if (item)
                menu = item.menu;
            item = this.find(menu, label);
            if (!item)
                return null;
        }
        if (menu !== this.indicator().menu && menu.actor instanceof imports.gi.St.ScrollView)
            imports.misc.util.ensureActorVisibleInScrollView(menu.actor, item);
        return item;
    },
    rows(menu) {
        return menu._getMenuItems().map(item => {
            const separator = item instanceof PopupMenu.PopupSeparatorMenuItem;
            return {
                label: separator ? '-' : item.label ? item.label.get_text() : null,
                sensitive: item.sensitive !== undefined ? item.sensitive : item.reactive,
                visible: item.visible,
                mapped: item.mapped,
                box: item.mapped ? this.box(item) : null,
                rows: item.menu ? this.rows(item.menu) : null,
                open: item.menu ? item.menu.isOpen : null,
            };
        });
    },
    window(title) {
        return global.get_window_actors().map(a => a.meta_window)
            .find(w => w.get_title() === title) || null;
    },
    windows() {
        const tracker = Shell.WindowTracker.get_default();
        return global.get_window_actors().map(a => a.meta_window).map(w => {
            const app = tracker.get_window_app(w);
            const frame = w.get_frame_rect();
            return {
                box: [frame.x, frame.y, frame.width, frame.height],
                focused: w.has_focus(),
                title: w.get_title(),
                wm_class: w.get_wm_class(),
                wayland: w.get_client_type() === 0,
                app: app ? app.get_id() : null,
                icon: app && app.get_icon() ? app.get_icon().to_string() : null,
            };
        });
    },
    notifications() {
        return Main.messageTray.getSources().map(s => ({
            title: s.title,
            app: s.app ? s.app.get_id() : null,
            icon: s.icon ? s.icon.to_string() : null,
            notifications: s.notifications.map(n => ({title: n.title, body: n.bannerBodyText})),
        }));
    },
};
true;
"""


def install_helper(home):
    """The extension in the user's extension folder; the shell finds it when
    it starts and runs it once it is enabled (`enable_helper`)."""
    folder = os.path.join(str(home), ".local/share/gnome-shell/extensions", HELPER)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "metadata.json"), "w") as f:
        json.dump(METADATA, f)
    with open(os.path.join(folder, "extension.js"), "w") as f:
        f.write(EXTENSION_JS)


class Shell:
    """The running shell, reached over the session bus at `address`."""

    def __init__(self, address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def _call(self, path, interface, method, args, reply, timeout=20000):
        result = self.bus.call_sync("org.gnome.Shell", path, interface, method, args,
                                    GLib.VariantType(reply), Gio.DBusCallFlags.NONE, timeout,
                                    None)
        return result.unpack()

    def eval_raw(self, code):
        return self._call("/org/gnome/Shell", "org.gnome.Shell", "Eval",
                          GLib.Variant("(s)", (code,)), "(bs)")

    def wait_ready(self, env, timeout=60):
        """Enables the helper beside the extensions already enabled (the
        shell follows the setting while it runs) and waits until Eval
        answers; then defines the helpers."""
        out = subprocess.run(["gsettings", "get", "org.gnome.shell", "enabled-extensions"],
                             env=env, capture_output=True, text=True, check=True, timeout=30)
        enabled = ast.literal_eval(out.stdout.strip().removeprefix("@as "))
        if HELPER not in enabled:
            subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions",
                            str([*enabled, HELPER])], env=env, check=True, capture_output=True,
                           timeout=30)
        wait_until(lambda: self.eval_raw("true")[0], timeout, "the shell's Eval in unsafe mode",
                   interval=0.3)
        ok, text = self.eval_raw(PRELUDE)
        assert ok, text
        self.js("velmora.devices()")

    def js(self, code):
        """The value of a JavaScript expression evaluated in the shell (Eval
        answers with it as JSON; undefined as nothing)."""
        ok, text = self.eval_raw(code)
        assert ok, f"{code}: {text}"
        return json.loads(text) if text else None

    def click(self, x, y):
        self.js(f"velmora.click({x}, {y})")

    def click_box(self, box):
        self.click(box[0] + box[2] // 2, box[1] + box[3] // 2)

    def type(self, text, enter=False):
        self.js(f"velmora.type({json.dumps(text)}, {'true' if enter else 'false'})")

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        ok, _used = self._call("/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                               "Screenshot", GLib.Variant("(bbs)", (False, False, str(path))),
                               "(bs)")
        assert ok, f"the shell took no screenshot into {path}"
        return path

    def close(self):
        self.bus.close_sync(None)
