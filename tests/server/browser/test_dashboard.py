"""kxbertd's dashboard in headless Chromium (Selenium), against the server
and two emulated boards: every panel renders with data and without a console
error, settings made in the page reach the board, a bathtub job runs from the
page, two pages see the same live figures, a page without the token changes
nothing, and a killed board shows "lost" and comes back. Screenshots of each
page go to BUILD_DIR/dashboard-screenshots."""
import importlib.util
import os
import pathlib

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
    started = {name: support.Board(folder).start() for name in ("left", "right")}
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
    script(viewer, "document.getElementById('jobs').scrollIntoView()")
    viewer.save_screenshot(str(SCREENSHOTS / "bathtub.png"))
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
