"""A private X server for the tests that drive the program on a screen of their own: Xvfb at 1920 x 1080
with the display number it picked itself (-displayfd), so no other test's server is in the way."""

import os
import subprocess


class Display:
    """A private X server the test can see, grab and click on; `name` is its DISPLAY value."""

    def __init__(self, scratch):
        read_end, write_end = os.pipe()
        with open(os.path.join(scratch, "xvfb.out"), "wb") as out:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.name = ":" + f.readline().strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
