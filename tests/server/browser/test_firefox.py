"""The dashboard in headless Firefox (Debian's firefox-esr), driven over its
own remote protocol, Marionette: Debian packages no geckodriver, and the
protocol is small enough to speak here (length-prefixed JSON over TCP).
Against kxbertd and two emulated boards: the overview and a board's page
render with live data, a setting made in the page reaches the board, a
bathtub job plots, and the browser reports no JavaScript error."""
import importlib.util
import json
import pathlib
import socket
import subprocess
import tempfile
import time

import pytest
import requests

_spec = importlib.util.spec_from_file_location(
    "kxbertd_support", pathlib.Path(__file__).resolve().parents[1] / "python" / "conftest.py")
support = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(support)

SCREENSHOTS = support.BUILD_DIR / "dashboard-screenshots"
FIREFOX = "/usr/bin/firefox-esr"


class Marionette:
    """Firefox headless with a profile of its own, and a session on it."""

    def __init__(self, folder):
        self.profile = pathlib.Path(folder) / "firefox-profile"
        self.profile.mkdir()
        # Port 0: Firefox picks a free port and writes it into the profile.
        # Console messages of the pages go to its standard output.
        (self.profile / "user.js").write_text("\n".join([
            'user_pref("marionette.port", 0);',
            'user_pref("devtools.console.stdout.content", true);',
            'user_pref("browser.shell.checkDefaultBrowser", false);',
            'user_pref("app.update.disabledForTesting", true);',
            'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
            # Nothing of the browser's own reaches out (and fails) beside the page.
            'user_pref("messaging-system.rsexperimentloader.enabled", false);',
            'user_pref("app.normandy.enabled", false);',
            'user_pref("datareporting.healthreport.uploadEnabled", false);',
            'user_pref("toolkit.telemetry.enabled", false);',
            'user_pref("services.settings.server", "http://127.0.0.1:9/");',
            'user_pref("network.captive-portal-service.enabled", false);',
            'user_pref("network.connectivity-service.enabled", false);',
        ]) + "\n")
        self.output = open(pathlib.Path(folder) / "firefox.log", "w+")
        self.process = subprocess.Popen([FIREFOX, "--headless", "--marionette", "-no-remote", "-profile",
                                         str(self.profile), "--width", "1280", "--height", "800", "about:blank"],
                                        stdout=self.output, stderr=subprocess.STDOUT)
        port_file = self.profile / "MarionetteActivePort"
        support.wait_for(lambda: port_file.exists() and port_file.read_text().strip(), seconds=60,
                         what="Firefox's Marionette port")
        self.socket = socket.create_connection(("127.0.0.1", int(port_file.read_text())), timeout=120)
        self.stream = self.socket.makefile("rb")
        self.last_id = 0
        assert self._read()["applicationType"] == "gecko"
        self.command("WebDriver:NewSession", {"strictFileInteractability": False})
        self.command("WebDriver:SetWindowRect", {"width": 1280, "height": 800})

    def _read(self):
        length = b""
        while (c := self.stream.read(1)) != b":":
            if not c:
                raise ConnectionError("Firefox closed Marionette")
            length += c
        return json.loads(self.stream.read(int(length)))

    def command(self, name, parameters):
        self.last_id += 1
        data = json.dumps([0, self.last_id, name, parameters]).encode()
        self.socket.sendall(str(len(data)).encode() + b":" + data)
        _, answered_id, error, result = self._read()
        assert answered_id == self.last_id
        if error:
            raise AssertionError(f"{name}: {error}")
        return result

    def go(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def script(self, text, *arguments):
        return self.command("WebDriver:ExecuteScript", {"script": text, "args": list(arguments)})["value"]

    def until(self, text, *arguments, seconds=30, what="the page"):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.script(text, *arguments)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"{what} did not come within {seconds} s")

    def screenshot(self, path):
        import base64
        path.write_bytes(base64.b64decode(self.command("WebDriver:TakeScreenshot", {})["value"]))

    def errors(self, origin):
        """Console errors of the pages, and uncaught exceptions of the origin's
        scripts. The browser's own modules log to the same output (their
        messages carry resource:// or chrome:// stacks): those are not the page's."""
        self.output.flush()
        self.output.seek(0)
        lines = self.output.read().splitlines()
        found = []
        for i, line in enumerate(lines):
            if "JavaScript error" in line and origin in line:
                found.append(line)
            elif line.startswith("console.error"):
                block = [line]
                for following in lines[i + 1:i + 12]:
                    if following.startswith(("console.", "JavaScript")):
                        break
                    block.append(following)
                if not any("resource://" in b or "chrome://" in b for b in block):
                    found.append("\n".join(block))
        return found

    def quit(self):
        try:
            self.command("Marionette:Quit", {})
        except (AssertionError, ConnectionError, OSError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.socket.close()
        self.output.close()


@pytest.fixture(scope="module")
def folder():
    with tempfile.TemporaryDirectory(prefix="kxbertd-firefox-") as path:
        yield path


@pytest.fixture(scope="module")
def server(folder):
    boards = {name: support.Board(folder).start() for name in ("left", "right")}
    running = support.Server(boards, folder)
    url = running.url + "/api/boards/left"
    assert requests.put(url + "/rate", json={"line_rate_gbps": 10.3125}, headers=running.headers(), timeout=60).ok
    assert requests.post(url + "/ber/start", headers=running.headers(), timeout=30).ok
    yield running
    running.stop()
    for board in boards.values():
        board.stop()


@pytest.fixture(scope="module")
def firefox(folder, server):
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    browser = Marionette(folder)
    browser.go(server.url + "/")
    yield browser
    browser.quit()


def test_overview_renders_both_boards_with_live_figures(firefox, server):
    firefox.until("""return ['left', 'right'].every(n => {
                       const s = document.querySelector(`.board-card[data-board="${n}"] .state`);
                       return s && s.dataset.state === 'connected'; })""", what="both boards connected")
    firefox.until("""const b = document.querySelector('.board-card[data-board="left"] tr[data-channel="0"] .ber');
                     return b && b.innerText.includes('e-')""", what="left's live BER")
    card = firefox.script("return document.querySelector('.board-card[data-board=\"left\"]').innerText")
    for shown in ("board 9101", "serial 20240117", "firmware 2.3", "°C", "10.3125"):
        assert shown in card
    firefox.screenshot(SCREENSHOTS / "firefox-overview.png")
    assert firefox.errors(server.url) == []


def test_board_page_plots_and_a_setting_made_in_it_reaches_the_board(firefox, server):
    firefox.script("""document.getElementById('token').value = arguments[0];
                      document.querySelector('#token-form button[type=submit]').click();
                      location.hash = '#board=left';""", server.token)
    firefox.until("return Chart.getChart('ber-chart') && Chart.getChart('ber-chart').data.datasets[0].data.length >= 3",
                  what="three live points on the chart")
    firefox.until("return document.getElementById('rights').innerText === 'control'", what="control rights")
    firefox.script("""const form = document.querySelector('form[data-setting="pattern_code"]');
                      form.querySelector('[name="pattern_code"]').value = '5';
                      form.querySelector('button').click();""")
    firefox.until("""const h = document.querySelector('[data-held="pattern_code"]');
                     return h && h.innerText.includes('holds 5')""", what="the pattern held")
    stored = requests.get(server.url + "/api/boards/left/channels/0/stored", timeout=30).json()
    assert stored["pattern_code"] == 5
    firefox.screenshot(SCREENSHOTS / "firefox-board.png")
    assert firefox.errors(server.url) == []


def test_a_bathtub_job_from_the_page_plots(firefox, server):
    firefox.script("document.getElementById('bathtub-start').click()")
    firefox.until("return document.getElementById('job-state').innerText.includes('done')", seconds=120,
                  what="the bathtub job")
    firefox.until("const c = Chart.getChart('bathtub-chart'); return c && c.data.datasets[0].data.length > 10",
                  what="the bathtub plot")
    firefox.script("document.getElementById('jobs').scrollIntoView()")
    firefox.screenshot(SCREENSHOTS / "firefox-bathtub.png")
    assert firefox.errors(server.url) == []
