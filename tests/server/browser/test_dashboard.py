"""kxbertd's dashboard in headless Chromium (Selenium), against the server
and two emulated boards: every panel renders with data and without a console
error, settings made in the page reach the board, a bathtub job runs from the
page and its CSV is what kxbert bathtub --csv writes on the same link, two
pages see the same live figures, a page without the token changes nothing,
and a killed board shows "lost" and comes back. Screenshots of each
page go to BUILD_DIR/dashboard-screenshots. The measurement panels (bathtub,
eye map, PAM4 histogram, jitter tolerance) run their jobs from the page, and
the module panel shows the cages' modules."""
import importlib.util
import json
import os
import pathlib
import subprocess

import pytest
import pyvisa
import requests
from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# The server tests' boards and server, loaded under a name of their own.
_spec = importlib.util.spec_from_file_location(
    "kxbertd_support", pathlib.Path(__file__).resolve().parents[1] / "python" / "conftest.py")
support = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(support)
wait_for = support.wait_for

SCREENSHOTS = support.BUILD_DIR / "dashboard-screenshots"


@pytest.fixture(scope="module")
def folder():
    import tempfile
    with tempfile.TemporaryDirectory(prefix="kxbertd-dashboard-") as path:
        yield path


@pytest.fixture(scope="module")
def boards(folder):
    started = {name: support.Board(folder) for name in ("left", "right")}
    # The right board's channel 2 signals PAM4: it answers its level histogram.
    started["right"].config.write_text(json.dumps({**support.BOARD, "pam4Channels": [2]}))
    # The left board's scans count alike scan after scan: the page's bathtub
    # and kxbert's on the same link can be compared number for number.
    started["left"].config.write_text(json.dumps({**support.BOARD, "repeatableScans": True}))
    for board in started.values():
        board.start()
    yield started
    for board in started.values():
        board.stop()


@pytest.fixture(scope="module")
def server(boards, folder):
    # No --static-dir: the server finds the dashboard laid out beside it.
    running = support.Server(boards, folder)
    url = running.url + "/api/boards/left"
    assert requests.put(url + "/rate", json={"line_rate_gbps": 10.3125}, headers=running.headers(), timeout=60).ok
    assert requests.put(url + "/channels/0/settings", json={"pattern_code": 3}, headers=running.headers(), timeout=60).ok
    assert requests.post(url + "/ber/start", headers=running.headers(), timeout=30).ok
    yield running
    running.stop()


class Browsers:
    """Headless Chromium windows of 1280x800, each a session of its own."""

    def __init__(self):
        self.drivers = []

    def open(self, url):
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,800",
                         "--disable-dev-shm-usage"):
            options.add_argument(argument)
        options.binary_location = "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
        driver.set_page_load_timeout(30)
        driver.get(url)
        self.drivers.append(driver)
        return driver

    def console_errors(self, allowed=()):
        found = []
        for driver in self.drivers:
            for entry in driver.get_log("browser"):
                if entry["level"] == "SEVERE" and not any(text in entry["message"] for text in allowed):
                    found.append(entry["message"])
        return found

    def quit(self):
        for driver in self.drivers:
            driver.quit()


@pytest.fixture(scope="module")
def browsers():
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    opened = Browsers()
    yield opened
    opened.quit()


@pytest.fixture(scope="module")
def viewer(browsers, server):
    """One page with the token entered, shared by the tests in turn."""
    driver = browsers.open(server.url + "/")
    driver.find_element(By.ID, "token").send_keys(server.token)
    driver.find_element(By.CSS_SELECTOR, "#token-form button[type=submit]").click()
    return driver


def until(driver, condition, seconds=30, what="the page"):
    # The page redraws what changed at each poll: an element may go while it is read.
    return WebDriverWait(driver, seconds, poll_frequency=0.1,
                         ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)).until(
        lambda d: condition(d), message=what)


def text_of(driver, selector):
    return script(driver, "const e = document.querySelector(arguments[0]); return e ? e.innerText : null", selector)


def script(driver, text, *arguments):
    return driver.execute_script(text, *arguments)


def board_state(driver, name):
    cards = driver.find_elements(By.CSS_SELECTOR, f'.board-card[data-board="{name}"] .state')
    return cards[0].get_attribute("data-state") if cards else None


def show_board(driver, name):
    script(driver, "location.hash = arguments[0]", "#board=" + name)
    until(driver, lambda d: d.find_element(By.ID, "board").is_displayed(), what="the board's page")


def set_in_page(driver, setting, values):
    form = driver.find_element(By.CSS_SELECTOR, f'form[data-setting="{setting}"]')
    for name, value in values.items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(str(value))
    form.find_element(By.TAG_NAME, "button").click()


def test_overview_shows_each_board_with_identity_and_channel_figures(viewer, browsers):
    script(viewer, "location.hash = ''")
    until(viewer, lambda d: board_state(d, "left") == "connected" and board_state(d, "right") == "connected",
          what="both boards connected")
    until(viewer, lambda d: "e-" in text_of(d, '.board-card[data-board="left"] tr[data-channel="0"] .ber'),
          what="left's live BER")
    card = text_of(viewer, '.board-card[data-board="left"]')
    for shown in ("board 9101", "serial 20240117", "firmware 2.3", "°C", "10.3125", "locked"):
        assert shown in card
    assert len(viewer.find_elements(By.CSS_SELECTOR, '.board-card[data-board="left"] tr[data-channel]')) == 4
    viewer.save_screenshot(str(SCREENSHOTS / "overview.png"))
    assert browsers.console_errors() == []


def test_board_page_plots_live_ber_with_counts_and_bound(viewer, browsers):
    show_board(viewer, "left")
    until(viewer, lambda d: script(d, "const c = Chart.getChart('ber-chart'); return c && c.data.datasets[0].data.length >= 3"),
          what="three live points on the chart")
    rows = script(viewer, """return [...document.querySelectorAll('#counts tr[data-channel]')].map(r =>
        ['bits', 'errors', 'ber', 'bound'].map(k => r.querySelector('.' + k).textContent))""")
    assert len(rows) == 4 and float(rows[0][0]) > 0 and rows[0][2] != "–"
    axes = script(viewer, "const s = Chart.getChart('ber-chart').options.scales; return [s.x.title.text, s.y.title.text, s.y.type]")
    assert axes[0].startswith("time (s") and axes[1].startswith("BER") and axes[2] == "logarithmic"
    # The 95 % bound (3 / bits) is shown exactly while no error has been seen.
    for bits, errors, ber, bound in rows:
        if errors == "0" and bits not in ("0", "–"):
            # The bits are shown rounded to four figures, the bound from the exact count.
            assert float(bound.removeprefix("< ")) == pytest.approx(3 / float(bits), rel=2e-3), (bits, bound)
        else:
            assert bound == "–", (errors, bound)
    viewer.save_screenshot(str(SCREENSHOTS / "board.png"))
    assert browsers.console_errors() == []


def test_rate_pattern_and_stressor_set_in_the_page_reach_the_board(viewer, browsers, server):
    show_board(viewer, "right")
    until(viewer, lambda d: d.find_element(By.ID, "rights").text == "control", what="control rights")
    rate = viewer.find_element(By.CSS_SELECTOR, "#rate-form input")
    rate.clear()
    rate.send_keys("25.78125")
    viewer.find_element(By.CSS_SELECTOR, "#rate-form button").click()
    # The server answers a rate only once the board took its configuration.
    until(viewer, lambda d: script(d, """return performance.getEntriesByType('resource')
              .some(e => e.name.endsWith('/api/boards/right/rate') && e.responseStatus === 200)"""),
          seconds=120, what="the rate taken by the board")
    assert text_of(viewer, "#message") == ""
    # What the server shows is what the board runs, in the page and in the API, from then on.
    until(viewer, lambda d: "holds 25.78125 Gb/s" in d.find_element(By.CSS_SELECTOR, "#rate-form [data-held]").text,
          what="the rate read back")
    channels = requests.get(server.url + "/api/boards/right/live", timeout=10).json()["channels"]
    assert [c["line_rate_gbps"] for c in channels] == [25.78125] * 4
    # A user word selects the user pattern; the board holds both.
    set_in_page(viewer, "user_word", {"user_word": "0x00FF00FF00"})
    until(viewer, lambda d: d.find_element(By.CSS_SELECTOR, '[data-stored="user_word"]').text == "board holds 0x00FF00FF00",
          what="the user word read back")
    assert "holds 0x00FF00FF00" in viewer.find_element(By.CSS_SELECTOR, '[data-held="user_word"]').text
    set_in_page(viewer, "pattern_code", {"pattern_code": 5})
    set_in_page(viewer, "sj_frequency_mhz sj_code", {"sj_frequency_mhz": 10, "sj_code": 1234})
    until(viewer, lambda d: "holds 1234" in d.find_element(By.CSS_SELECTOR, '[data-held="sj_code"]').text, what="the held SJ")
    assert "holds 5" in viewer.find_element(By.CSS_SELECTOR, '[data-held="pattern_code"]').text
    # The board's own SJ amplitude register, read through the server's library instance.
    visa = pyvisa.ResourceManager("@py").open_resource(server.visa, read_termination="\n", write_termination="\n",
                                                      timeout=30000)
    try:
        visa.write("INST right")
        assert int(visa.query("DIAG:REG? 0,1028")) == 1234
    finally:
        visa.close()
    viewer.find_element(By.ID, "stressors-off").click()
    until(viewer, lambda d: "not set" in d.find_element(By.CSS_SELECTOR, '[data-held="sj_code"]').text, what="stressors off")
    script(viewer, "document.getElementById('settings').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "settings.png"))
    assert browsers.console_errors() == []


def test_bathtub_job_from_the_page_plots_and_downloads_the_csv(viewer, browsers, server):
    show_board(viewer, "left")
    viewer.find_element(By.ID, "bathtub-start").click()
    until(viewer, lambda d: "done" in d.find_element(By.ID, "job-state").text, seconds=120, what="the bathtub job")
    until(viewer, lambda d: script(d, "const c = Chart.getChart('bathtub-chart'); return c && c.data.datasets[0].data.length > 10"),
          what="the bathtub plot")
    axes = script(viewer, "const s = Chart.getChart('bathtub-chart').options.scales; return [s.x.title.text, s.y.title.text]")
    assert axes == ["sampling time (ps)", "BER"]
    assert "RJ" in viewer.find_element(By.ID, "bathtub-figures").text
    csv = requests.get(viewer.find_element(By.ID, "download-csv").get_attribute("href"), timeout=30).text
    json_points = script(viewer, """return fetch(document.getElementById('download-json').href).then(r => r.json())
                                    .then(j => j.points.map(p => [p.time_ps, p.ber]))""")
    rows = [line.split(",") for line in csv.splitlines()[1:]]
    assert len(rows) == len(json_points) > 10
    for (time_ps, ber), (json_time, json_ber) in zip(rows, json_points):
        assert float(time_ps) == pytest.approx(json_time, abs=1e-6) and float(ber) == pytest.approx(json_ber, rel=1e-5)
    # kxbert bathtub --csv on the same link, through the server that holds it.
    written = pathlib.Path(server.token_file).parent / "kxbert-bathtub.csv"
    ran = subprocess.run([str(support.BUILD_DIR / "kxbert"), "--server", server.url, "bathtub", "left", "--channel", "0",
                          "--csv", str(written)], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, KXBERTD_TOKEN=server.token))
    assert ran.returncode == 0, ran.stderr
    assert written.read_text() == csv
    script(viewer, "document.getElementById('jobs').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "bathtub.png"))
    assert browsers.console_errors() == []


def run_from_page(driver, kind, seconds=120):
    driver.find_element(By.ID, f"{kind}-start").click()
    until(driver, lambda d: d.find_element(By.ID, f"{kind}-state").text.endswith(("done", ")")), seconds=seconds,
          what=f"the {kind} job")
    state = driver.find_element(By.ID, f"{kind}-state").text
    assert state.endswith(": done"), state


def csv_and_json(driver, kind):
    csv = requests.get(driver.find_element(By.ID, f"{kind}-csv").get_attribute("href"), timeout=30).text
    result = script(driver, "return fetch(document.getElementById(arguments[0]).href).then(r => r.json())", f"{kind}-json")
    png = script(driver, """const a = document.getElementById(arguments[0]); a.click(); return a.href""", f"{kind}-png")
    assert png.startswith("data:image/png;base64,") and len(png) > 5000
    return [line.split(",") for line in csv.splitlines()], result


def test_eye_map_draws_the_scan_with_contours_edges_and_downloads(viewer, browsers):
    show_board(viewer, "left")
    run_from_page(viewer, "eye")
    until(viewer, lambda d: "width" in d.find_element(By.ID, "eye-figures").text, what="the eye's figures")
    figures = viewer.find_element(By.ID, "eye-figures").text
    assert "at 1e-3: width" in figures and " ps" in figures and " mV" in figures, figures
    assert "width -" not in figures, figures
    rows, result = csv_and_json(viewer, "eye")
    assert rows[0] == ["row", "column", "time_ps", "voltage_mv", "ber"]
    assert len(rows) - 1 == result["rows"] * result["columns"] == len(result["ber"]) * len(result["ber"][0])
    for row, column, time_ps, voltage_mv, ber in rows[1::997]:
        r, c = int(row), int(column)
        assert float(time_ps) == pytest.approx(result["time_ps"][c], abs=1e-5)
        assert float(ber) == pytest.approx(result["ber"][r][c], rel=1e-5, abs=1e-300)
        if c == 0:  # the JSON's threshold axis is the first column's
            assert float(voltage_mv) == pytest.approx(result["voltage_mv"][r], abs=1e-5)
    # The map is drawn: many colours across the plot, the eye's dark middle among them.
    colours = script(viewer, """const c = document.getElementById('eye-map');
        const data = c.getContext('2d').getImageData(70, 16, c.width - 180, c.height - 68).data;
        const seen = new Set(); for (let i = 0; i < data.length; i += 4 * 97) seen.add(data[i] + ',' + data[i + 1] + ',' + data[i + 2]);
        return seen.size""")
    assert colours > 20
    # The contours and edges the page finds, on a map small enough to know them:
    # an eye of four cells below 1e-6 inside a ring at 1e-2.
    found = script(viewer, """const ber = [[1e-2, 1e-2, 1e-2, 1e-2], [1e-2, 1e-9, 1e-9, 1e-2],
                                          [1e-2, 1e-9, 1e-9, 1e-2], [1e-2, 1e-2, 1e-2, 1e-2]];
        const result = {time_ps: [0, 10, 20, 30], voltage_mv: [-30, -10, 10, 30], ber};
        const logs = ber.map(r => r.map(v => Math.log10(v)));
        return {at6: eyeMap.contour(logs, -6), at3: eyeMap.contour(logs, -3), flat: eyeMap.contour(logs, -1),
                eye: eyeMap.opening(result, 1e-6), closed: eyeMap.opening(result, 1e-10),
                // The board scans time from the late edge back.
                late: eyeMap.opening({...result, time_ps: [30, 20, 10, 0]}, 1e-6)}""")
    # One closed ring around the open cells: each crossing point shared by two segments.
    for level in ("at6", "at3"):
        ends = [tuple(round(v, 6) for v in end) for segment in found[level] for end in segment]
        assert len(found[level]) == 8 and all(ends.count(end) == 2 for end in ends), found[level]
    assert found["flat"] == []
    assert found["eye"]["leftPs"] == 10 and found["eye"]["rightPs"] == 20 and found["eye"]["heightMv"] == 20
    assert found["closed"] is None
    assert (found["late"]["leftPs"], found["late"]["rightPs"], found["late"]["widthPs"]) == (10, 20, 10)
    script(viewer, "document.getElementById('eye-panel').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "eye.png"))
    assert browsers.console_errors() == []


def test_a_job_that_ended_stays_ended_when_its_start_is_answered_late(viewer, browsers):
    # A short job's end comes over the stream before the answer to its start.
    state = script(viewer, """const done = {id: 1e9, board: 'left', kind: 'histogram', channel: 0, state: 'done', progress: 1};
        return noteJob(done).then(() => noteJob({...done, state: 'running', progress: 0}))
                            .then(() => [jobs.get(1e9).state, jobs.get(1e9).progress])""")
    assert state == ["done", 1]
    # The made-up job is unknown to the server: its look-up's 404 is expected.
    assert browsers.console_errors(allowed=("/api/jobs/1000000000",)) == []


def test_pam4_histogram_shows_levels_and_snr_with_downloads(viewer, browsers):
    show_board(viewer, "right")
    script(viewer, "const s = document.getElementById('histogram-channel'); s.value = '2'")
    run_from_page(viewer, "histogram")
    until(viewer, lambda d: "SNR" in d.find_element(By.ID, "histogram-figures").text, what="the levels and SNR")
    levels = json.loads(viewer.find_element(By.ID, "histogram-figures").get_attribute("data-levels"))
    # The emulated PAM4 levels sit at -3, -1, +1 and +3 units.
    assert levels == pytest.approx([-3, -1, 1, 3], abs=0.05)
    figures = viewer.find_element(By.ID, "histogram-figures").text
    assert "SNR" in figures and "dB" in figures and "-2.99" in figures
    rows, result = csv_and_json(viewer, "histogram")
    assert rows[0] == ["level", "count"] and len(rows) - 1 == len(result["bins"]) == 160
    assert [float(r[1]) for r in rows[1:]] == [b["count"] for b in result["bins"]]
    axes = script(viewer, "const s = Chart.getChart('histogram-chart').options.scales; return [s.x.title.text, s.y.title.text]")
    assert axes[0].startswith("level (") and axes[1].startswith("count")
    script(viewer, "document.getElementById('histogram-panel').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "histogram.png"))
    assert browsers.console_errors() == []


def test_module_panel_shows_each_cages_identity_and_lane_monitors(viewer, browsers):
    show_board(viewer, "left")
    until(viewer, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#modules .module tr[data-lane]")) == 12,
          what="three cages of four lanes")
    identities = [e.text for e in viewer.find_elements(By.CSS_SELECTOR, "#modules .module-identity")]
    for cage, text in enumerate(identities, start=1):
        for shown in (f"cage {cage}:", "KXBERT OPTICS KXQ28-100G-SR4 rev A1", f"serial KXQ000000{cage}", "35.0 °C", "3.300 V"):
            assert shown in text, text
    lane = [td.text for td in viewer.find_elements(By.CSS_SELECTOR, '#modules .module[data-cage="2"] tr[data-lane="3"] td')]
    assert lane == ["3", "7.500", "0.8000", "0.6000"]
    assert "no module in cages 4, 5" in viewer.find_element(By.ID, "modules-state").text
    script(viewer, "document.getElementById('modules-panel').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "modules.png"))
    assert browsers.console_errors() == []


def fill(driver, field, value):
    element = driver.find_element(By.ID, field)
    element.clear()
    if value != "":
        element.send_keys(value)


def sj_register(server, board):
    visa = pyvisa.ResourceManager("@py").open_resource(server.visa, read_termination="\n", write_termination="\n",
                                                      timeout=30000)
    try:
        visa.write(f"INST {board}")
        return int(visa.query("DIAG:REG? 0,1028"))
    finally:
        visa.close()


def test_jitter_tolerance_plots_against_its_template_and_its_cancel_leaves_sj_off(viewer, browsers, server):
    show_board(viewer, "left")
    fill(viewer, "jtol-template", "sas")
    fill(viewer, "jtol-scale", "0.025")
    fill(viewer, "jtol-target", "1e-6")
    fill(viewer, "jtol-frequencies", "1e6, 10e6, 30e6")
    run_from_page(viewer, "jtol", seconds=180)
    until(viewer, lambda d: d.find_elements(By.CSS_SELECTOR, "#jtol-points tr[data-verdict]"), what="the points")
    result = script(viewer, "return fetch(document.getElementById('jtol-json').href).then(r => r.json())")
    verdicts = [row.get_attribute("data-verdict") for row in viewer.find_elements(By.CSS_SELECTOR, "#jtol-points tr[data-verdict]")]
    assert [p["frequency_hz"] for p in result["points"]] == [1e6, 10e6, 30e6]
    for point, verdict in zip(result["points"], verdicts, strict=True):
        expected = "pass" if point["tolerance_ui"] >= point["template_ui"] else ("not judged" if point["beyond_range"] else "fail")
        assert verdict == expected
    assert ("passes" if result["passes"] else "fails") in viewer.find_element(By.ID, "jtol-figures").text
    chart = script(viewer, """const c = Chart.getChart('jtol-chart'); const s = c.options.scales;
        return [s.x.type, s.y.type, s.x.title.text, s.y.title.text, c.data.datasets.map(d => [d.label, d.data.length])]""")
    assert chart[:2] == ["logarithmic", "logarithmic"] and "Hz" in chart[2] and "UI" in chart[3]
    drawn = dict(chart[4])
    assert drawn["template sas"] == drawn["tolerance"] == 3 and drawn["pass"] + drawn["fail"] <= 3
    rows, _ = csv_and_json(viewer, "jtol")
    assert len(rows) == 4
    script(viewer, "document.getElementById('jtol-panel').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "jtol.png"))
    # A long run cancelled from the page ends cancelled with the board's SJ off.
    fill(viewer, "jtol-target", "1e-9")
    fill(viewer, "jtol-frequencies", "")
    viewer.find_element(By.ID, "jtol-start").click()
    until(viewer, lambda d: d.find_element(By.ID, "jtol-state").text.endswith(": running")
          and d.find_element(By.ID, "jtol-cancel").is_enabled(), what="the long run")
    until(viewer, lambda d: float(d.find_element(By.ID, "jtol-progress").get_attribute("value")) > 0, seconds=90,
          what="the first frequency measured")
    viewer.find_element(By.ID, "jtol-cancel").click()
    until(viewer, lambda d: "cancelled" in d.find_element(By.ID, "jtol-state").text, what="the cancel")
    assert not viewer.find_element(By.ID, "jtol-cancel").is_enabled()
    assert sj_register(server, "left") == 0
    assert browsers.console_errors() == []


def test_two_pages_see_the_same_live_ber_and_each_others_changes(viewer, browsers, server):
    show_board(viewer, "left")
    other = browsers.open(server.url + "/#board=left")
    pages = (viewer, other)

    def figures(driver):
        return script(driver, """const t = document.getElementById('counts');
            const r = t.querySelector('tr[data-channel="0"]');
            return r && r.querySelector('.bits') ? [t.dataset.sequence, r.querySelector('.bits').textContent,
                                                     r.querySelector('.errors').textContent] : null""")

    same = wait_for(lambda: (lambda a, b: a if a and a == b else None)(figures(viewer), figures(other)),
                    what="the same poll in both pages")
    assert float(same[1]) > 0
    # A change made elsewhere (here over HTTP, as a script would) appears in both pages.
    assert requests.put(server.url + "/api/boards/left/channels/0/settings", json={"output_level_mv": 456},
                        headers=server.headers(), timeout=30).ok
    for page in pages:
        until(page, lambda d: "holds 456" in d.find_element(By.CSS_SELECTOR, '[data-held="output_level_mv"]').text,
              seconds=5, what="the change pushed to the page")
        # And read back from the board itself.
        until(page, lambda d: d.find_element(By.CSS_SELECTOR, '[data-stored="output_level_mv"]').text == "board holds 456",
              seconds=10, what="the level the board holds")
    assert browsers.console_errors() == []


def test_a_page_without_the_token_changes_nothing(browsers, server):
    page = browsers.open(server.url + "/#board=left")
    until(page, lambda d: d.find_element(By.ID, "rights").text == "viewing only")
    controls = page.find_elements(By.CSS_SELECTOR, ".control")
    assert controls and all(not control.is_enabled() for control in controls)
    before = requests.get(server.url + "/api/boards/left/channels/0/settings", timeout=10).json()
    # Even when the page's own code sends a change and a job, the server refuses them.
    script(page, """const form = document.querySelector('form[data-setting="pattern_code"]');
        form.elements.pattern_code.value = 9; form.requestSubmit();""")
    until(page, lambda d: "401" in d.find_element(By.ID, "message").text, what="the refusal")
    script(page, "document.getElementById('bathtub-start').disabled = false; document.getElementById('bathtub-start').click()")
    until(page, lambda d: "jobs: 401" in d.find_element(By.ID, "message").text, what="the job's refusal")
    assert requests.get(server.url + "/api/boards/left/channels/0/settings", timeout=10).json() == before
    assert requests.get(server.url + "/api/boards/left", timeout=10).json()["running_jobs"] == 0
    assert browsers.console_errors(allowed=("401",)) == []


def test_a_killed_board_shows_lost_then_returns(viewer, browsers, boards):
    script(viewer, "location.hash = ''")
    until(viewer, lambda d: board_state(d, "right") == "connected", what="right connected")
    boards["right"].kill()
    try:
        until(viewer, lambda d: board_state(d, "right") in ("lost", "reconnecting"), what="right lost")
        card = viewer.find_element(By.CSS_SELECTOR, '.board-card[data-board="right"]')
        assert card.find_elements(By.CSS_SELECTOR, "tr[data-channel]") == []
        assert "no figures" in card.text
        viewer.save_screenshot(str(SCREENSHOTS / "lost.png"))
    finally:
        boards["right"].start()
    until(viewer, lambda d: board_state(d, "right") == "connected", seconds=60, what="right back")
    until(viewer, lambda d: d.find_elements(By.CSS_SELECTOR, '.board-card[data-board="right"] tr[data-channel]'),
          what="right's figures back")
    assert browsers.console_errors() == []
