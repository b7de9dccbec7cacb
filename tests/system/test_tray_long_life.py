"""Long life of the tray: nothing the machine runs holds its menu (a copy
program that hangs), the session's signals end it with every window it
opened, a closed window is collected at once, a panel restart at a big node
costs nothing afterwards, a notification server that never answers or goes
away, and a short soak of all of it.

These tests run on a session bus that starts no service by itself: the
machine's notification daemons are D-Bus activatable, and a notification
sent while the test's server is away would start one."""

import os
import signal
import subprocess
import textwrap
import time

import pytest

from conftest import Desktop, needs_namespace, wait_for
from doubles.panel import MENU_INTERFACE, GLib
from doubles.processes import stop_process
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service
from doubles.tray_session import children_of, process_alive, start_double

pytestmark = needs_namespace

TOKEN = "tray-long-life-token"
ID_ROW = f"Network ID:\t\t  {OFFICE}"
COPY_FAILED = "Could not copy to clipboard."
LOST = "The Velmora service is not reachable. The networks in the menu are no longer shown."
BACK = "The Velmora service is reachable again."


class QuietBusDesktop(Desktop):
    """The private desktop with a session bus that activates nothing."""

    def __init__(self):
        super().__init__()
        os.kill(self.bus_pid, signal.SIGTERM)
        config = os.path.join(self.runtime_dir, "session.conf")
        with open(config, "w") as f:
            f.write(textwrap.dedent(f"""\
                <!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
                 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
                <busconfig><type>session</type>
                <listen>unix:dir={self.runtime_dir}</listen><auth>EXTERNAL</auth>
                <policy context="default"><allow send_destination="*" eavesdrop="true"/>
                <allow eavesdrop="true"/><allow own="*"/></policy></busconfig>"""))
        out = subprocess.check_output(
            ["dbus-daemon", f"--config-file={config}", "--fork", "--print-address=1",
             "--print-pid=1"], text=True)
        self.bus_address, bus_pid = out.split()[:2]
        self.bus_pid = int(bus_pid)


@pytest.fixture
def desktop():
    d = QuietBusDesktop()
    yield d
    d.close()


def status_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def round_trip(fn):
    """How long a call took to answer; one that timed out counts as its
    whole wait."""
    start = time.monotonic()
    try:
        fn()
    except GLib.Error:
        pass
    return time.monotonic() - start


def menu_round_trips(tray, submenu_labels):
    """One look as a panel takes it: the whole layout, then each submenu's
    layout and its AboutToShow; the slowest round trip."""
    panel = tray.panel
    root = tray.menu()
    times = []
    name, path = panel.menu_address()
    for labels in submenu_labels:
        row = root.find(*labels)
        assert row is not None, labels
        times.append(round_trip(lambda: panel._call(
            name, path, MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (row.id, -1, [])),
            "(u(ia{sv}av))", timeout_ms=10000)))
        times.append(round_trip(lambda: panel._call(
            name, path, MENU_INTERFACE, "AboutToShow", GLib.Variant("(i)", (row.id,)), "(b)",
            timeout_ms=10000)))
    times.append(round_trip(tray.menu))
    return max(times)


def hanging_copy_program(tmp_path):
    path = tmp_path / "hanging-xclip"
    path.write_text("#!/bin/sh\nexec sleep 600\n")
    path.chmod(0o755)
    # Only the tray's own mount namespace sees it.
    return ["unshare", "--mount", "sh", "-c", f'mount --bind {path} /usr/bin/xclip && exec "$0"']


def test_a_hanging_copy_program_never_holds_the_menu(tray_session, start_sim, service_home,
                                                     tmp_path):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session(wrapper=hanging_copy_program(tmp_path))
    tray.wait_full_menu()
    submenus = [(OFFICE_ROW,), (OFFICE_ROW, "Managed Routes ")]
    clicked = time.monotonic()
    tray.click(OFFICE_ROW, ID_ROW)
    slowest = 0.0
    second_click = False
    failed_at = None
    while time.monotonic() - clicked < 12:
        slowest = max(slowest, menu_round_trips(tray, submenus))
        if not second_click and time.monotonic() - clicked > 1:
            tray.click(OFFICE_ROW, ID_ROW)  # a second click while the first copy hangs
            second_click = True
        if failed_at is None and COPY_FAILED in tray.bodies():
            failed_at = time.monotonic() - clicked
        time.sleep(0.1)
    print(f"slowest menu round trip while the copy hung: {slowest * 1000:.0f} ms; "
          f"failure notice after {failed_at} s")
    assert slowest < 1.0
    assert failed_at is not None and 5.0 <= failed_at < 7.0
    # Each click ends as a failed copy, one after the other.
    wait_for(lambda: tray.bodies().count(COPY_FAILED) == 2, timeout=10, what="two failures")
    # The hung programs were ended: none is left.
    assert [argv for _, argv in children_of(tray.pid) if "sleep" in " ".join(argv)] == []


def open_windows(tray, rows):
    for row in rows:
        tray.click(row)
    expected = {"About ": "about", "Secure Chat...": "secure_chat",
                "Join New Network...": "join_prompt"}
    wanted = {expected[r] for r in rows}
    return wait_for(lambda: (lambda found: found if set(found) == wanted else None)(
        {argv[1]: pid for pid, argv in children_of(tray.pid) if len(argv) > 1}),
        timeout=15, what=f"the windows {sorted(wanted)}")


@pytest.mark.parametrize("signal_name", ["SIGTERM", "SIGHUP", "SIGINT"])
def test_each_signal_ends_the_tray_and_its_windows(tray_session, start_sim, service_home,
                                                   signal_name):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    windows = open_windows(tray, ["About ", "Secure Chat...", "Join New Network..."])
    os.kill(tray.pid, getattr(signal, signal_name))
    status = tray.wait_exit(10)
    end = time.monotonic() + 3
    while time.monotonic() < end and any(process_alive(p) for p in windows.values()):
        time.sleep(0.05)
    still = sorted(name for name, pid in windows.items() if process_alive(pid))
    print(f"{signal_name}: exit status {status}, left running {still}")
    for name, pid in windows.items():
        if process_alive(pid):
            os.kill(pid, signal.SIGKILL)
    assert (status, still) == (0, [])


def test_quit_ends_an_open_join_window(tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    windows = open_windows(tray, ["Join New Network..."])
    tray.click("Quit Velmora UI ")
    assert tray.wait_exit(10) == 0
    wait_for(lambda: not process_alive(windows["join_prompt"]), timeout=5,
             what="the Join window ended")
    assert not [r for r in sim.requests() if r.get("method") == "POST"]


def test_a_closed_window_is_collected_within_a_second(tray_session, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    zombie_times = []
    for _ in range(3):
        windows = open_windows(tray, ["About "])
        pid = windows["about"]
        time.sleep(0.5)
        os.kill(pid, signal.SIGTERM)  # the window closes
        ended = time.monotonic()
        wait_for(lambda: state(pid) is None, timeout=30, interval=0.01,
                 what="the closed About window collected")
        zombie_times.append(time.monotonic() - ended)
    print("a closed window stayed a zombie for " +
          ", ".join(f"{t * 1000:.0f} ms" for t in zombie_times))
    assert max(zombie_times) < 1.0
    # And the slot is free again: About opens once more.
    open_windows(tray, ["About "])


def network_rows(root):
    return [r for r in root.children if "\t" in r.label and r.children]


def wait_settled_rss(pid, seconds=4.0):
    """The lowest RSS over a few seconds once the tray has nothing to do."""
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        samples.append(status_kib(pid))
        time.sleep(0.25)
    return min(samples)


# What GTK maps and keeps the first time it draws the icon for X system trays
# (its text libraries, a font, fontconfig's caches), whatever the menu's
# size: a fixed cost of the first time without a panel, not one of the menu.
GTK_TEXT_ONCE_KIB = 6 * 1024


def test_a_panel_restart_at_200_networks_costs_nothing_afterwards(tray_session, start_sim,
                                                                  service_home):
    start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
              "--scenario", "big:200:200:10")
    tray = tray_session()
    tray.wait_menu(lambda root: len(network_rows(root)) == 200, timeout=30, what="200 networks")
    before = wait_settled_rss(tray.pid)
    figures = []
    for _ in range(int(os.environ.get("VELMORA_PANEL_RESTARTS", "2"))):
        stop_process(tray.panel_proc)  # the panel goes away
        time.sleep(8)
        during = status_kib(tray.pid)
        tray.start_panel()
        wait_for(lambda: tray.panel.items(), timeout=20, what="the indicator hosted again")
        tray.wait_menu(lambda root: len(network_rows(root)) == 200, timeout=30,
                       what="200 networks")
        time.sleep(2)
        figures.append((during, wait_settled_rss(tray.pid)))
    print(f"RSS at 200 networks: {before / 1024:.1f} MiB before the panel restart; " +
          "; ".join(f"{d / 1024:.1f} MiB without a panel, {a / 1024:.1f} MiB after"
                    for d, a in figures))
    # Nothing of the menu stays behind a restart (the GTK menu built while
    # no panel hosted the indicator is given back), and a second restart
    # costs nothing more than the first.
    afters = [after for _, after in figures]
    assert afters[0] <= before * 1.10 + GTK_TEXT_ONCE_KIB, figures
    assert all(after <= afters[0] * 1.05 for after in afters[1:]), figures
    assert "CRITICAL" not in tray.output()


def test_a_notification_server_that_never_answers_leaves_a_bounded_queue(tray_session, start_sim,
                                                                         service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session(notification_args=["--silent"])
    tray.wait_full_menu()
    base = (status_kib(tray.pid), descriptors(tray.pid), threads(tray.pid))
    # A notice every second for over a minute; each takes the silent server 5 s.
    end = time.monotonic() + 65
    clicks = 0
    while time.monotonic() < end:
        tray.click(OFFICE_ROW, ID_ROW)
        clicks += 1
        time.sleep(1)
    now = (status_kib(tray.pid), descriptors(tray.pid), threads(tray.pid))
    print(f"{clicks} notices to a silent server: RSS {base[0]} -> {now[0]} KiB, "
          f"descriptors {base[1]} -> {now[1]}, threads {base[2]} -> {now[2]}")
    assert now[1] <= base[1] + 2 and now[2] <= base[2] + 1
    assert now[0] <= base[0] * 1.10 + 2048
    # A server that answers takes over: what waits goes out, at most a full
    # queue of the newest (beside the one the silent server held).
    tray.notifications_proc.send_signal(signal.SIGTERM)
    tray.notifications_proc.wait(5)
    log = tray.notification_log
    sent_to_silent = len(tray.notifications())
    tray.notifications_proc = start_double("notifications.py", ["serve", "--log", log],
                                           tray.env, "notifications ready")
    time.sleep(8)
    delivered = len(tray.notifications()) - sent_to_silent
    print(f"{sent_to_silent} reached the silent server, {delivered} the next one")
    assert 1 <= delivered <= 16 + 1
    assert tray.proc.poll() is None


def test_notices_without_a_server_are_delivered_when_one_is_back_if_they_hold(
        tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    wait_for(lambda: tray.bodies(), what="the demo's first notices")
    time.sleep(1)
    log = tray.notification_log
    stop_process(tray.notifications_proc)
    seen = len(tray.notifications())
    # While no server is there: a copy notice, and an outage that ends.
    tray.click(OFFICE_ROW, ID_ROW)
    sim.stop()
    time.sleep(36)  # the "not reachable" notice falls due after 30 s
    start_demo_service(start_sim, service_home, TOKEN)
    tray.wait_full_menu(timeout=20)
    time.sleep(3)  # the "reachable again" notice
    tray.notifications_proc = start_double("notifications.py", ["serve", "--log", log],
                                           tray.env, "notifications ready")
    wait_for(lambda: len(tray.notifications()) >= seen + 1, timeout=10,
             what="the kept notices delivered")
    time.sleep(2)
    late = tray.bodies()[seen:]
    print(f"delivered once the server was back: {late}")
    assert "Copied network ID to clipboard." in late
    # Its outage was over: "not reachable" is dropped, not shown late, and
    # its "reachable again" with it.
    assert LOST not in late and BACK not in late


def zombies_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] == "Z" and int(fields[1]) == pid:
                found.append(int(entry))
    return found


def test_a_soak_of_outages_hangs_panel_and_server_losses_windows_and_big_nodes(
        tray_session, start_sim, service_home):
    """A few minutes in the spirit of the hour-long soak: each round goes
    0 -> 200 -> 3 networks with a panel loss, windows opened from the menu
    and closed, a notification-server loss, a hang and an outage."""
    def service(scenario):
        return start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                         "--scenario", scenario)

    sim = service("empty")
    tray = tray_session()
    tray.wait_menu(lambda root: root.find("(no networks joined)") is not None, timeout=20,
                   what="no networks")
    log = tray.notification_log
    samples = []
    rss_at_200 = []
    for _ in range(3):
        sim.stop()
        sim = service("big:200:200:10")
        tray.wait_menu(lambda root: len(network_rows(root)) == 200, timeout=30,
                       what="200 networks")
        # Settled: a panel's read of the whole menu makes its answer then,
        # and what that took is let go a moment later.
        rss_at_200.append(wait_settled_rss(tray.pid, 4))
        # The panel goes away for a moment.
        stop_process(tray.panel_proc)
        time.sleep(4)
        tray.start_panel()
        wait_for(lambda: tray.panel.items(), timeout=20, what="the indicator hosted again")
        tray.wait_menu(lambda root: len(network_rows(root)) == 200, timeout=30,
                       what="200 networks after the panel restart")
        # Windows opened from the menu, then closed.
        windows = open_windows(tray, ["About ", "Secure Chat..."])
        time.sleep(1)
        for pid in windows.values():
            os.kill(pid, signal.SIGTERM)
        # The notification server goes away while a notice is raised.
        stop_process(tray.notifications_proc)
        network = network_rows(tray.menu())[0]
        (id_row,) = [c for c in network.children if c.label.startswith("Network ID:")]
        tray.click(network.label, id_row.label)
        time.sleep(1)
        tray.notifications_proc = start_double("notifications.py", ["serve", "--log", log],
                                               tray.env, "notifications ready")
        # A hang of the service, then an outage, then a small node.
        sim.request("POST", "_sim/override", {"path": "network", "method": "GET", "hang": True})
        time.sleep(4)
        sim.request("DELETE", "_sim/override")
        sim.stop()
        time.sleep(4)
        sim = service("big:3:2:2")
        tray.wait_menu(lambda root: len(network_rows(root)) == 3, timeout=30, what="3 networks")
        sim.stop()
        sim = service("empty")
        tray.wait_menu(lambda root: root.find("(no networks joined)") is not None, timeout=20,
                       what="no networks")
        time.sleep(2)
        samples.append((wait_settled_rss(tray.pid, 2), descriptors(tray.pid), threads(tray.pid)))
        assert zombies_of(tray.pid) == []
    print("soak rounds (RSS KiB, descriptors, threads) at 0 networks: " +
          "; ".join(map(str, samples)) + f"; RSS at 200 networks {rss_at_200}")
    assert tray.proc.poll() is None
    first, last = samples[0], samples[-1]
    assert last[1] <= first[1] + 2, samples
    assert last[2] <= first[2] + 1, samples
    assert last[0] <= first[0] * 1.10 + 4096, samples
    # The first round is measured before the first panel loss.
    assert rss_at_200[-1] <= rss_at_200[0] * 1.10 + GTK_TEXT_ONCE_KIB, rss_at_200
    assert rss_at_200[-1] <= rss_at_200[1] * 1.10, rss_at_200
    assert "CRITICAL" not in tray.output() and "WARNING" not in tray.output(), tray.output()
