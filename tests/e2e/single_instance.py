"""One running copy per session: a second start hands its command line to the
running copy, which restores its window and gives it the focus, and ends with
status 0 without showing a window of its own."""

import fcntl
import os
import signal
import socket
import subprocess
import threading
import time

from harness import E2ETest, PROGRAM, Program, IDENTIFIER, wait_until


class SingleInstance(E2ETest):
    def socket_path(self):
        return os.path.join(self.home.runtime, IDENTIFIER + "-siw")

    def second_start(self, *args):
        """Runs the real program once more in the same session; returns its result."""
        env = {**os.environ, **self.display.env(), **self.home.env()}
        return subprocess.run([PROGRAM, *args], env=env, capture_output=True, timeout=30)

    @staticmethod
    def settled(program):
        """The window's geometry once it has stopped changing (maximising takes a few frames)."""
        readings = []

        def steady():
            readings.append(program.geometry())
            recent = readings[-4:]
            return len(recent) == 4 and recent[0]["visible"] and all(r == recent[0] for r in recent) and recent[0]

        return wait_until(steady, 20, interval=0.1, message="a steady window")

    def first_copy(self):
        program = self.start()
        geometry = self.settled(program)
        wait_until(lambda: self.shown_windows() == [geometry["xid"]], message="the window on screen")
        return program, geometry

    def assert_focused(self, program, xid):
        wait_until(lambda: program.geometry()["active"], message="the window's focus")
        wait_until(lambda: self.display.xdotool("getactivewindow") == xid, message="the active window")

    def test_second_start_restores_the_minimised_window_with_the_focus(self):
        program, before = self.first_copy()
        program.op("minimize")
        wait_until(lambda: program.geometry()["minimized"], message="minimised")

        result = self.second_start()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((result.stdout, result.stderr), (b"", b""))

        wait_until(lambda: not program.geometry()["minimized"], message="restored")
        after = self.settled(program)
        self.assertTrue(after["visible"])
        self.assertEqual(after["maximized"], before["maximized"])
        self.assertEqual(after["inner"], before["inner"])
        self.assert_focused(program, before["xid"])
        self.assertEqual(self.shown_windows(), [before["xid"]])

    def test_second_start_brings_a_window_from_behind_another_to_the_front(self):
        program, geometry = self.first_copy()
        other = subprocess.Popen(["xmessage", "-name", "outra", "-geometry", "700x400+50+50", "outra janela"],
                                 env=self.display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        other_id = wait_until(lambda: self.display.xdotool("search", "--onlyvisible", "--name", "^outra$"),
                              message="the other window").split()[0]
        self.display.xdotool("windowactivate", "--sync", other_id)
        wait_until(lambda: not program.geometry()["active"], message="the main window behind the other")

        result = self.second_start()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_focused(program, geometry["xid"])

    def test_arguments_reach_the_running_copy_and_change_nothing(self):
        opened = self.home.add_handler("handler", ["x-scheme-handler/https", "application/pdf"])
        program, before = self.first_copy()
        url = program.url()
        pdf = os.path.join(self.home.root, "planta.pdf")
        with open(pdf, "wb") as f:
            f.write(b"%PDF-1.4\n")

        result = self.second_start("https://www.korvena.tech/painel", pdf, "--janela=ção", "")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_focused(program, before["xid"])
        after = program.geometry()
        self.assertEqual((after["maximized"], after["inner"]), (before["maximized"], before["inner"]))
        self.assertEqual(program.url(), url)
        self.assertEqual(self.shown_windows(), [before["xid"]])
        # The hand-over was handled before the second start ended.
        self.home.wait_handlers_ended()
        self.assertEqual(self.home.invocations(opened), [])
        self.assertIsNone(program.process.poll())

    def test_a_second_start_during_start_up_ends_with_0_and_the_first_opens_normally(self):
        program = Program(self.display, self.home, host=True)
        self.addCleanup(program.stop)
        # The socket exists from the facility's set-up, well before the window.
        wait_until(lambda: os.path.exists(self.socket_path()), 20, interval=0.001, message="the socket")
        result = self.second_start()
        self.assertEqual(result.returncode, 0, result.stderr)

        program.wait_ready()
        geometry = wait_until(lambda: (g := program.geometry())["visible"] and g, 20, message="the window")
        self.assertTrue(geometry["maximized"])
        wait_until(lambda: len(self.shown_windows()) == 1, message="one window")

    def test_eight_copies_started_at_once_leave_exactly_one_running(self):
        copies = [self.start(host=False) for _ in range(8)]
        wait_until(lambda: sum(c.process.poll() is not None for c in copies) == 7, 60, message="seven copies ending")
        self.assertEqual(sorted(c.process.returncode for c in copies if c.process.poll() is not None), [0] * 7)
        [window] = wait_until(lambda: len(w := self.shown_windows()) == 1 and w, 30, message="one window")
        # One more start, handed over after the seven on the survivor's loop:
        # the window manager brings the window back only after mapping any
        # window the earlier hand-overs could have opened.
        self.display.xdotool("windowminimize", "--sync", window)
        wait_until(lambda: not self.shown_windows(), message="the window minimised")
        result = self.second_start()
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: self.shown_windows(), 20, message="the window restored")
        self.assertEqual(self.shown_windows(), [window])
        self.assertEqual(sum(c.process.poll() is None for c in copies), 1)

    def test_a_copy_killed_with_sigkill_does_not_stop_the_next_start_from_being_first(self):
        crashed = self.start(host=False)
        wait_until(lambda: self.shown_windows(), 20, message="the first window")
        crashed.process.send_signal(signal.SIGKILL)
        crashed.process.wait()
        self.assertTrue(os.path.exists(self.socket_path()), "the killed copy leaves its socket file")
        wait_until(lambda: not self.shown_windows(), message="the killed copy's window gone")

        program, geometry = self.first_copy()
        program.op("minimize")
        wait_until(lambda: program.geometry()["minimized"], message="minimised")
        result = self.second_start()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_focused(program, geometry["xid"])

    def connect_silently(self, count):
        """Same-user peers that connect to the running copy and send nothing."""
        peers = []
        for _ in range(count):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.connect(self.socket_path())
            self.addCleanup(peer.close)
            peers.append(peer)
        return peers

    def test_idle_connections_do_not_keep_a_second_start_out(self):
        program, geometry = self.first_copy()
        program.op("minimize")
        wait_until(lambda: program.geometry()["minimized"], message="minimised")
        self.connect_silently(40)

        result = self.second_start()
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: not program.geometry()["minimized"], message="restored")
        self.assert_focused(program, geometry["xid"])

    def test_a_command_line_over_one_mebibyte_still_brings_the_window_back(self):
        program, geometry = self.first_copy()
        program.op("minimize")
        wait_until(lambda: program.geometry()["minimized"], message="minimised")

        result = self.second_start(*[chr(ord("a") + i) * (100 * 1024) for i in range(12)])
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: not program.geometry()["minimized"], message="restored")
        self.assert_focused(program, geometry["xid"])

    def test_a_start_that_nobody_takes_over_ends_with_an_error(self):
        # A running copy in name only: it holds the lock and drops every connection.
        lock = open(os.path.join(self.home.runtime, IDENTIFIER + "-sim"), "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(self.socket_path())
        listener.listen(8)

        def drop_all():
            while True:
                try:
                    peer, _ = listener.accept()
                except OSError:
                    return
                peer.close()
        threading.Thread(target=drop_all, daemon=True).start()

        result = self.second_start()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("erro ao abrir o KORVENA: ", result.stderr.decode())
        self.assertEqual(self.shown_windows(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
