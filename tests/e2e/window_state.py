"""The main window reopens where and how the user left it: the window-state
file under the private home's XDG_CONFIG_HOME, read at start, written at a
regular exit only, with the real window manager placing the window."""

import json
import os
import signal
import unittest

from harness import Display, E2ETest, Home, WindowStateFile, wait_until


def restored_place(state):
    """What a reopening uses: the size, the state, and the position of a
    normal window or the position before maximising of a maximised one."""
    position = ("prev_x", "prev_y") if state["maximized"] else ("x", "y")
    return {k: state[k] for k in ("width", "height", "maximized", "visible", "decorated", "fullscreen", *position)}


def record(width, height, x, y, prev_x=0, prev_y=0, maximized=False):
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": prev_x, "prev_y": prev_y,
            "maximized": maximized, "visible": True, "decorated": True, "fullscreen": False}


class WindowState(WindowStateFile, E2ETest):
    def setUp(self):
        # Tall enough that a 1400 x 900 inside with its frame fits at (100, 80):
        # the window manager pulls a window that does not fit back on screen.
        self.display = Display(width=1920, height=1200)
        self.addCleanup(self.display.stop)
        self.home = Home()
        self.addCleanup(self.home.remove)

    def settled(self, program, message, **expected):
        """Waits until the window's geometry has every expected value and the
        program has handled the window manager's events that brought it there."""
        geometry = wait_until(lambda: (g := program.geometry()) and all(g.get(k) == v for k, v in expected.items())
                              and g, 10, message=f"{message}: {expected}")
        # The geometry is read from the X server; its events reach the program's
        # loop in the turns after the reply that showed it.
        for _ in range(2):
            program.request("ping")
        return geometry

    def close(self, program):
        program.request("close")
        self.assertEqual(program.wait_exit(), 0)

    def place(self, program, x, y, width, height):
        """Un-maximises the window and gives it this outer position and inner size."""
        program.op("unmaximize")
        self.settled(program, "un-maximised", maximized=False)
        program.op("resize", width=width, height=height)
        self.settled(program, "resized", inner=[width, height])
        program.op("move", x=x, y=y)
        self.settled(program, "moved", outer=[x, y])

    def test_first_start_opens_maximised_and_records_it(self):
        self.assertFalse(os.path.exists(self.home.state_file()))
        program = self.start()
        geometry = wait_until(lambda: (g := program.geometry())["maximized"] and g["inner"][0] == self.display.width
                              and g, 10, message="maximised over the whole width")
        self.assertTrue(geometry["visible"])
        self.close(program)
        states = self.read_state()
        self.assertEqual(list(states), ["principal"])
        self.assertTrue(states["principal"]["maximized"])
        self.assertTrue(states["principal"]["visible"])

    def test_closed_un_maximised_it_reopens_at_that_place_and_size(self):
        program = self.start()
        self.settled(program, "maximised", maximized=True)
        self.place(program, 100, 80, 1400, 900)
        self.close(program)
        saved = self.read_state()["principal"]
        self.assertEqual([saved[k] for k in ("width", "height", "x", "y", "maximized")], [1400, 900, 100, 80, False])

        program = self.start()
        self.settled(program, "restored", outer=[100, 80], inner=[1400, 900], maximized=False, visible=True)
        self.close(program)
        self.assertEqual(restored_place(self.read_state()["principal"]), restored_place(saved))

    def test_maximised_after_being_placed_it_reopens_maximised_and_returns_there(self):
        program = self.start()
        self.settled(program, "maximised", maximized=True)
        self.place(program, 100, 80, 1400, 900)
        program.op("maximize")
        self.settled(program, "maximised again", maximized=True)
        self.close(program)
        saved = self.read_state()["principal"]
        self.assertTrue(saved["maximized"])
        self.assertEqual([saved[k] for k in ("width", "height", "prev_x", "prev_y")], [1400, 900, 100, 80])

        for run in range(2):  # and again, from the file the first reopening wrote
            with self.subTest(run=run):
                program = self.start()
                self.settled(program, "reopened maximised", maximized=True, visible=True)
                program.op("unmaximize")
                self.settled(program, "back in place", maximized=False, outer=[100, 80], inner=[1400, 900])
                program.op("maximize")
                self.settled(program, "maximised before closing", maximized=True)
                self.close(program)

        # Reopened and closed at once: what the window manager reports while
        # it places the window changes nothing in the record.
        program = self.start()
        self.settled(program, "reopened maximised", maximized=True)
        self.close(program)
        self.assertEqual(restored_place(self.read_state()["principal"]), restored_place(saved))

    def test_changes_after_a_maximised_start_are_kept(self):
        self.write_state(json.dumps({"principal": record(1200, 800, 0, 0, 60, 50, maximized=True)}))
        program = self.start()
        self.settled(program, "started maximised", maximized=True, visible=True)
        self.place(program, 150, 100, 1100, 720)
        program.op("maximize")
        self.settled(program, "maximised again", maximized=True)
        self.close(program)
        saved = self.read_state()["principal"]
        self.assertTrue(saved["maximized"])
        self.assertEqual([saved[k] for k in ("width", "height", "prev_x", "prev_y")], [1100, 720, 150, 100])

    def test_a_damaged_file_is_ignored_and_replaced_at_exit(self):
        damaged = '{"principal": {"width": 1400, "height": 900, "x": 100, "y": 80, "prev_x": 0}}'
        self.write_state(damaged)
        program = self.start()
        self.settled(program, "maximised as on a first start", maximized=True, visible=True)
        with open(self.home.state_file()) as f:
            self.assertEqual(f.read(), damaged, "left alone while running")
        self.close(program)
        self.assertTrue(self.read_state()["principal"]["maximized"])

    def test_killing_the_process_leaves_the_file_unchanged(self):
        text = json.dumps({"principal": record(1400, 900, 100, 80)}, indent=2)
        self.write_state(text)
        program = self.start()
        self.settled(program, "restored", outer=[100, 80], inner=[1400, 900], maximized=False)
        program.op("move", x=200, y=50)
        self.settled(program, "moved", outer=[200, 50])
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        with open(self.home.state_file()) as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.home.state_file()))), [".window-state.json"])

    def test_a_session_that_ends_with_the_window_open_writes_its_place(self):
        for step, how in enumerate((signal.SIGTERM, signal.SIGHUP, signal.SIGINT)):
            with self.subTest(signal=how.name):
                program = self.start()
                self.settled(program, "open", visible=True)
                x, y = 100 + 20 * step, 80 + 10 * step
                self.place(program, x, y, 1400, 900)
                program.process.send_signal(how)
                self.assertEqual(program.wait_exit(30), 0)
                saved = self.read_state()["principal"]
                self.assertEqual([saved[k] for k in ("width", "height", "x", "y", "maximized")],
                                 [1400, 900, x, y, False])

    def test_losing_the_display_writes_the_place_before_the_end(self):
        program = self.start()
        self.settled(program, "open", visible=True)
        self.place(program, 100, 80, 1400, 900)
        self.display.server.kill()
        self.display.server.wait()
        self.assertEqual(program.wait_exit(30), 0, "".join(program.stderr))
        saved = self.read_state()["principal"]
        self.assertEqual([saved[k] for k in ("width", "height", "x", "y", "maximized")], [1400, 900, 100, 80, False])

    def test_what_is_not_a_state_file_gives_a_normal_first_start(self):
        makers = {"folder": os.makedirs, "fifo": os.mkfifo}
        for name, make in makers.items():
            with self.subTest(path=name):
                os.makedirs(os.path.dirname(self.home.state_file()), exist_ok=True)
                make(self.home.state_file())
                program = self.start()
                self.settled(program, "maximised as on a first start", maximized=True, visible=True)
                self.close(program)
                if os.path.isdir(self.home.state_file()):
                    os.rmdir(self.home.state_file())
                else:
                    os.remove(self.home.state_file())


if __name__ == "__main__":
    unittest.main()
