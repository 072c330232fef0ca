// The dashboard: one more client of kxbertd. Everything it shows comes from
// the stream at /ws (hello, live, settings, job); it asks the HTTP API only
// for what the stream does not carry (kept settings at start, a job's
// result) and sends every change over HTTP with the token.
"use strict";

const tokenKey = "kxbertd-token";
const historyPoints = 600;  // per channel, one per poll
const boards = new Map();   // name -> {info, figures, settings[], history[], lockMarks[]}
const jobs = new Map();     // id -> job (with board)
let shownBoard = null;
let berChart = null;
const jobCharts = {};        // kind -> its Chart.js chart
const shownJobs = {};        // kind -> the id of the job its panel shows

const $ = (id) => document.getElementById(id);
const token = () => sessionStorage.getItem(tokenKey) || "";

// A channel's running rate; none when the board runs no rate it was given.
function formatRate(gbps) {
  return gbps == null ? "–" : String(Number(gbps.toPrecision(8)));
}

function showMessage(text) { $("message").textContent = text; }

function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") made.className = value; else made.setAttribute(key, value);
  }
  for (const child of children) made.append(child instanceof Node ? child : String(child));
  return made;
}

function formatBer(value) {
  if (value === null || value === undefined) return "–";
  return value === 0 ? "0" : value.toExponential(2);
}

function formatCount(value) {
  if (value === null || value === undefined) return "–";
  return value >= 1e6 ? value.toExponential(3) : String(Math.round(value));
}

// The 95 % upper bound of the BER while no error has been seen: 3 / bits.
function upperBound(channel) {
  return channel.errors === 0 && channel.bits > 0 ? 3 / channel.bits : null;
}

// A BER as the overview shows it: while no error has been seen, the bound.
function berText(channel) {
  if (!(channel.bits > 0)) return "not counting";
  const bound = upperBound(channel);
  return bound === null ? formatBer(channel.ber) : `0 (< ${formatBer(bound)})`;
}

// --- control over HTTP, with the token -------------------------------------

async function send(method, path, body) {
  const headers = {"Content-Type": "application/json"};
  if (token()) headers.Authorization = "Bearer " + token();
  const response = await fetch(path, {method, headers, body: body === undefined ? undefined : JSON.stringify(body)});
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) {
    const reason = answer.error || response.statusText;
    showMessage(`${method} ${path}: ${response.status} ${reason}`);
    throw new Error(reason);
  }
  showMessage("");
  return answer;
}

function updateRights() {
  const may = token() !== "";
  $("rights").textContent = may ? "control" : "viewing only";
  for (const control of document.querySelectorAll(".control")) control.disabled = !may;
  for (const kind of Object.keys(jobPanels)) {
    const job = shownJobs[kind] ? jobs.get(shownJobs[kind]) : null;
    $(jobPanels[kind].cancel).disabled = !may || !job || job.state !== "running";
  }
}

// --- the stream --------------------------------------------------------------

function boardOf(name) {
  if (!boards.has(name)) boards.set(name, {info: {name}, figures: null, settings: [], history: [], lockMarks: []});
  return boards.get(name);
}

function noteFigures(board, figures) {
  const previous = board.figures;
  board.figures = figures;
  board.info.state = figures.state;
  if (figures.state !== "connected") return;
  const t = figures.read_at_ms / 1000;
  figures.channels.forEach((channel, c) => {
    if (!board.history[c]) board.history[c] = [];
    const history = board.history[c];
    // A log axis shows no zero: a channel without errors is drawn at its 95 % bound.
    const shown = channel.ber > 0 ? channel.ber : upperBound(channel);
    history.push({x: t, y: shown, bound: !(channel.ber > 0)});
    if (history.length > historyPoints) history.shift();
    const before = previous && previous.channels && previous.channels[c];
    if (before && before.locked !== channel.locked) board.lockMarks.push({x: t, channel: c, locked: channel.locked});
  });
  while (board.lockMarks.length && board.history[0] && board.history[0].length && board.lockMarks[0].x < board.history[0][0].x)
    board.lockMarks.shift();
}

function connectStream() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(`${scheme}//${location.host}/ws`);
  socket.onopen = () => { $("stream").textContent = "live"; };
  socket.onclose = () => {
    $("stream").textContent = "stream lost, reconnecting";
    setTimeout(connectStream, 1000);
  };
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.type === "hello") {
      for (const described of message.boards) {
        const board = boardOf(described.name);
        const {figures, ...info} = described;
        board.info = info;
        if (figures) noteFigures(board, figures);
        loadSettings(described.name);
      }
    } else if (message.type === "live") {
      noteFigures(boardOf(message.board), message.figures);
      if (message.figures.state === "connected" && !boardOf(message.board).info.board_id) refreshBoard(message.board);
    } else if (message.type === "settings") {
      boardOf(message.board).settings[message.channel] = message.settings;
      if (message.board === shownBoard && message.channel === Number($("settings-channel").value || 0)) readStored();
    } else if (message.type === "job") {
      noteJob(message.job);
    }
    render();
  };
}

async function refreshBoard(name) {
  const response = await fetch(`/api/boards/${encodeURIComponent(name)}`);
  if (response.ok) { boardOf(name).info = await response.json(); render(); }
}

async function loadSettings(name) {
  const response = await fetch(`/api/boards/${encodeURIComponent(name)}/channels`);
  if (!response.ok) return;
  const answer = await response.json();
  answer.channels.forEach((channel, c) => { boardOf(name).settings[c] = channel.settings; });
  render();
}

// What is heard of a job may come out of order: a short job's end can come
// over the stream before the answer to the request that started it. A job
// that has ended stays ended.
function mergeJob(known, update) {
  if (known.state && known.state !== "running" && update.state === "running") return;
  Object.assign(known, update);
}

// The stream's job messages carry no board: the job is asked for once.
async function noteJob(job) {
  const known = jobs.get(job.id);
  if (known) mergeJob(known, job);
  else {
    jobs.set(job.id, job);
    const response = await fetch(`/api/jobs/${job.id}`);
    if (response.ok) {
      const fetched = await response.json();
      if (job.state !== "running" && fetched.state === "running") Object.assign(fetched, {progress: job.progress, state: job.state});
      mergeJob(job, fetched);
    }
  }
  const kept = jobs.get(job.id);
  const kind = kept.kind;
  if (kept.board === shownBoard && jobPanels[kind] && (!shownJobs[kind] || kept.id >= shownJobs[kind])) {
    shownJobs[kind] = kept.id;
    if (kept.state === "done" && !kept.result) {
      const response = await fetch(`/api/jobs/${kept.id}`);
      if (response.ok) kept.result = (await response.json()).result;
    }
  }
  render();
}

// --- the overview -------------------------------------------------------------

function renderOverview() {
  const list = $("board-list");
  const cards = [];
  for (const [name, board] of boards) {
    const info = board.info;
    const state = info.state || "connecting";
    const card = element("div", {class: "board-card", "data-board": name});
    card.append(element("h3", {}, element("a", {href: "#board=" + encodeURIComponent(name)}, name), " ",
                        element("span", {class: `state state-${state}`, "data-state": state}, state)));
    const identity = info.board_id
      ? `board ${info.board_id}, serial ${info.serial}, firmware ${info.firmware}` : "identity not read yet";
    const temperature = state === "connected" && board.figures ? `, ${board.figures.temperature_c.toFixed(1)} °C` : "";
    card.append(element("p", {}, identity + temperature + (info.reason ? ` (${info.reason})` : "")));
    if (state === "connected" && board.figures) {
      const table = element("table", {class: "channels"},
        element("tr", {}, element("th", {}, "Channel"), element("th", {}, "Rate (Gb/s)"), element("th", {}, "Pattern"),
                element("th", {}, "Lock"), element("th", {}, "BER")));
      board.figures.channels.forEach((channel, c) => {
        const settings = board.settings[c] || {};
        // What the board sends, as it tells it; "unknown" where it cannot.
        const code = channel.pattern_code;
        const pattern = code == null ? "unknown" : String(code);
        table.append(element("tr", {"data-channel": c}, element("td", {}, c), element("td", {}, formatRate(channel.line_rate_gbps)),
          element("td", {}, pattern), element("td", {class: channel.locked ? "locked" : "unlocked"}, channel.locked ? "locked" : "no lock"),
          element("td", {class: "ber"}, berText(channel))));
      });
      card.append(table);
    } else {
      // A board that is not connected shows no figures at all, never zeros.
      card.append(element("p", {class: "lost-note"}, `no figures: the board is ${state}`));
    }
    cards.push(card);
  }
  // Only the cards whose content changed are replaced, so a link is not
  // swapped away under the pointer while its board's figures stay put.
  cards.forEach((card, i) => {
    const old = list.children[i];
    if (!old) list.append(card);
    else if (!old.isEqualNode(card)) old.replaceWith(card);
  });
  while (list.children.length > cards.length) list.lastChild.remove();
}

// --- a board's page ---------------------------------------------------------------

const channelColours = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf"];

// One form per setting; SJ's frequency and amplitude go to the board together.
const settingFields = [
  [{key: "pattern_code", label: "Pattern (code)", step: 1, min: 0, max: 65535}],
  [{key: "output_level_mv", label: "Output level (mV)", step: "any", min: 0, max: 2000}],
  [{key: "pre_emphasis_percent", label: "Pre-emphasis (%)", step: 1, min: 0, max: 100}],
  [{key: "post_emphasis_percent", label: "Post-emphasis (%)", step: 1, min: 0, max: 100}],
  [{key: "sj_frequency_mhz", label: "SJ frequency (MHz)", step: "any", min: 0, max: 107.3},
   {key: "sj_code", label: "SJ amplitude (code)", step: 1, min: 0, max: 4095}],
  [{key: "pm_rj_code", label: "PM RJ (code)", step: 1, min: 0, max: 4095}],
  [{key: "am_rj_code", label: "AM RJ (code)", step: 1, min: 0, max: 4095}],
  [{key: "buj_code", label: "BUJ (code)", step: 1, min: 0, max: 4095}],
  [{key: "phase_ps", label: "Sampling phase (ps)", step: 1}, {key: "offset_mv", label: "Sampling offset (mV)", step: 1}],
];
const integerFields = new Set(["pattern_code", "pre_emphasis_percent", "post_emphasis_percent", "buj_code", "phase_ps", "offset_mv"]);

function buildSettingsForm() {
  const holder = $("channel-settings");
  holder.replaceChildren();
  for (const group of settingFields) {
    const form = element("form", {class: "setting", "data-setting": group.map((f) => f.key).join(" ")});
    const inputs = group.map((field) => {
      const input = element("input", {name: field.key, type: "number", step: field.step, class: "control"});
      if (field.min !== undefined) input.min = field.min;
      if (field.max !== undefined) input.max = field.max;
      form.append(element("label", {}, field.label + " ", input), " ",
                  element("span", {class: "held", "data-held": field.key}, ""), " ");
      if (storedKeys.has(field.key)) form.append(element("span", {class: "stored", "data-stored": field.key}, ""), " ");
      return input;
    });
    form.append(element("button", {class: "control"}, "Set"));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      const body = {};
      for (const [i, field] of group.entries()) {
        const value = Number(inputs[i].value);
        if (inputs[i].value === "" || !Number.isFinite(value)) return showMessage(`${field.label}: a number`);
        body[field.key] = integerFields.has(field.key) ? Math.round(value) : value;
      }
      applySetting(body);
    });
    holder.append(form);
  }
  // The user pattern: a 40-bit word in hexadecimal, sent as text.
  const word = element("input", {name: "user_word", type: "text", size: 14, class: "control", pattern: "(0[xX])?[0-9a-fA-F]{1,10}",
                                  placeholder: "0x00FF00FF00"});
  const wordForm = element("form", {class: "setting", "data-setting": "user_word"},
    element("label", {}, "User word (hex, 40 bits) ", word), " ", element("span", {class: "held", "data-held": "user_word"}, ""), " ",
    element("span", {class: "stored", "data-stored": "user_word"}, ""), " ", element("button", {class: "control"}, "Set"));
  wordForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (!/^(0[xX])?[0-9a-fA-F]{1,10}$/.test(word.value.trim())) return showMessage("User word: at most 10 hexadecimal digits");
    applySetting({user_word: word.value.trim()});
  });
  holder.insertBefore(wordForm, holder.children[1]);
  const off = element("button", {type: "button", class: "control", id: "stressors-off"}, "All stressors off");
  off.addEventListener("click", () => applySetting({stressors_off: true}));
  holder.append(element("div", {class: "setting"}, off));
}

// The settings the board itself holds, read back from its stored settings.
const storedKeys = new Set(["pattern_code", "output_level_mv", "pre_emphasis_percent", "post_emphasis_percent"]);
let stored = {board: null, channel: null, values: null};

async function readStored() {
  const board = shownBoard;
  const channel = Number($("settings-channel").value || 0);
  const response = await fetch(`/api/boards/${encodeURIComponent(board)}/channels/${channel}/stored`).catch(() => null);
  if (board !== shownBoard || channel !== Number($("settings-channel").value || 0)) return;
  stored = {board, channel, values: response && response.ok ? await response.json() : null};
  renderStored();
}

function renderStored() {
  for (const span of document.querySelectorAll("#channel-settings [data-stored]")) {
    const value = stored.values ? stored.values[span.dataset.stored] : undefined;
    const shown = span.dataset.stored === "user_word" && value !== undefined
      ? "0x" + value.toString(16).toUpperCase().padStart(10, "0") : value === undefined ? "" : Number(value.toPrecision(6));
    span.textContent = value === undefined ? "" : `board holds ${shown}`;
  }
}

function applySetting(body) {
  const channel = Number($("settings-channel").value);
  send("PUT", `/api/boards/${encodeURIComponent(shownBoard)}/channels/${channel}/settings`, body).catch(() => {});
}

function fillChannelChoices(select, count) {
  if (select.options.length === count) return;
  const chosen = select.value;
  select.replaceChildren(...Array.from({length: count}, (_, c) => element("option", {value: c}, `channel ${c}`)));
  if (chosen !== "" && Number(chosen) < count) select.value = chosen;
}

function logAxis(title) {
  return {type: "logarithmic", title: {display: true, text: title},
          ticks: {callback: (value) => { const e = Math.log10(value); return Number.isInteger(e) ? `1e${e}` : ""; }}};
}

function renderBerChart(board) {
  const datasets = board.history.map((history, c) => ({
    label: `channel ${c}`, data: history, borderColor: channelColours[c % channelColours.length],
    pointRadius: 0, borderWidth: 2, segment: {borderDash: (ctx) => (ctx.p1.raw && ctx.p1.raw.bound ? [4, 3] : undefined)},
  }));
  const ys = board.history.flat().map((p) => p.y).filter((y) => y > 0);
  const top = ys.length ? Math.max(...ys) : 1e-3;
  datasets.push({label: "lock change", type: "scatter", data: board.lockMarks.map((m) => ({x: m.x, y: top})),
                 pointStyle: "line", rotation: 90, pointRadius: 12, borderColor: "#000", borderWidth: 2});
  const newest = board.history.length && board.history[0].length ? board.history[0][board.history[0].length - 1].x : 0;
  if (!berChart) {
    berChart = new Chart($("ber-chart"), {
      type: "line", data: {datasets},
      options: {animation: false, maintainAspectRatio: false, parsing: false, normalized: true,
        scales: {x: {type: "linear", title: {display: true, text: "time (s, 0 = now)"},
                     ticks: {callback: (value) => (value - newest).toFixed(1)}},
                 y: logAxis("BER (dashed: 95 % bound, no error seen)")}}});
  } else {
    berChart.data.datasets = datasets;
    berChart.options.scales.x.ticks.callback = (value) => (value - newest).toFixed(1);
    berChart.update("none");
  }
}

function renderCounts(board) {
  const body = $("counts").tBodies[0];
  body.replaceChildren();
  if (!board.figures || board.figures.state !== "connected") {
    body.append(element("tr", {}, element("td", {colspan: 7}, `the board is ${board.info.state || "connecting"}: no figures`)));
    return;
  }
  $("counts").dataset.sequence = board.figures.sequence;
  board.figures.channels.forEach((channel, c) => {
    const bound = upperBound(channel);
    body.append(element("tr", {"data-channel": c}, element("td", {}, c),
      element("td", {class: channel.locked ? "locked" : "unlocked"}, channel.locked ? "locked" : "no lock"),
      element("td", {}, formatRate(channel.line_rate_gbps)), element("td", {class: "bits"}, formatCount(channel.bits)),
      element("td", {class: "errors"}, formatCount(channel.errors)), element("td", {class: "ber"}, channel.bits > 0 ? formatBer(channel.ber) : "–"),
      element("td", {class: "bound"}, bound === null ? "–" : "< " + formatBer(bound))));
  });
}

function renderHeld(board) {
  const channel = Number($("settings-channel").value || 0);
  const settings = board.settings[channel] || {};
  for (const span of document.querySelectorAll("#channel-settings [data-held]")) {
    const value = settings[span.dataset.held];
    span.textContent = value === undefined ? "not set through the server" : `holds ${value}`;
  }
  const rate = board.figures && board.figures.channels && board.figures.channels[0];
  document.querySelector('#rate-form [data-held]').textContent = rate && rate.line_rate_gbps != null ? `holds ${rate.line_rate_gbps} Gb/s` : "";
}

// Each measurement's panel: its start, progress, cancel and downloads, and
// what draws its result.
const jobPanels = {
  bathtub: {title: "bathtub", start: "bathtub-start", channel: "job-channel", progress: "job-progress", state: "job-state",
            cancel: "job-cancel", downloads: "downloads", canvas: "bathtub-chart", figures: "bathtub-figures",
            links: {csv: "download-csv", json: "download-json", png: "download-png"}, draw: drawBathtub},
  eye: {title: "eye", start: "eye-start", channel: "eye-channel", progress: "eye-progress", state: "eye-state",
        cancel: "eye-cancel", downloads: "eye-downloads", canvas: "eye-map", figures: "eye-figures",
        links: {csv: "eye-csv", json: "eye-json", png: "eye-png"}, draw: drawEye},
  histogram: {title: "histogram", start: "histogram-start", channel: "histogram-channel", progress: "histogram-progress",
              state: "histogram-state", cancel: "histogram-cancel", downloads: "histogram-downloads", canvas: "histogram-chart",
              figures: "histogram-figures", links: {csv: "histogram-csv", json: "histogram-json", png: "histogram-png"},
              draw: drawHistogram},
  jtol: {title: "jitter tolerance", start: "jtol-start", channel: "jtol-channel", progress: "jtol-progress", state: "jtol-state",
         cancel: "jtol-cancel", downloads: "jtol-downloads", canvas: "jtol-chart", figures: "jtol-figures",
         links: {csv: "jtol-csv", json: "jtol-json", png: "jtol-png"}, draw: drawJtol, options: jtolOptions},
};

function chartOn(kind, config) {
  if (jobCharts[kind]) jobCharts[kind].destroy();
  jobCharts[kind] = new Chart($(jobPanels[kind].canvas), config);
}

function drawBathtub(job) {
  const points = job.result.points.filter((p) => p.ber > 0).map((p) => ({x: p.time_ps, y: p.ber}));
  const datasets = [{label: `bathtub, channel ${job.channel}`, data: points, borderColor: "#1f77b4", pointRadius: 2, showLine: true}];
  chartOn("bathtub", {type: "scatter", data: {datasets},
    options: {animation: false, maintainAspectRatio: false,
      scales: {x: {type: "linear", title: {display: true, text: "sampling time (ps)"}}, y: logAxis("BER")}}});
  const d = job.result.dual_dirac;
  const ps = (v) => (v === null || v === undefined ? "–" : v.toFixed(2) + " ps");
  let figures = d ? `dual-Dirac: RJ ${ps(d.rj_ps)} rms, DJ ${ps(d.dj_ps)}, TJ ${ps(d.tj_ps)}, eye width ${ps(d.eye_width_ps)} at ${job.result.target_ber}` : "no dual-Dirac fit";
  if (d && (d.rj_ps < 0 || d.dj_ps < 0 || (d.tj_ps !== null && d.tj_ps > job.result.unit_interval_ps))) figures += " (not physical)";
  return figures;
}

function drawEye(job) {
  const eye = eyeMap.draw($("eye-map"), job.result, `eye, channel ${job.channel} (white: 1e-3, red dashed: 1e-6, cyan: edges at 1e-6)`);
  const at3 = eyeMap.opening(job.result, 1e-3);
  const text = (o, ber) => (o ? `at ${ber}: width ${o.widthPs.toFixed(1)} ps (edges ${o.leftPs.toFixed(1)} and ${o.rightPs.toFixed(1)} ps), height ${o.heightMv.toFixed(1)} mV`
                              : `closed at ${ber}`);
  return `${job.result.rows} × ${job.result.columns} cells; eye ${text(at3, "1e-3")}; ${text(eye, "1e-6")}`;
}

// The four level centres: each bin goes to the nearest centre and each
// centre to the count-weighted mean of its bins, from the count's quantiles
// at 1/8, 3/8, 5/8 and 7/8 (as kxbert histogram finds them).
function pam4Levels(bins) {
  const total = bins.reduce((sum, b) => sum + Math.max(b.count, 0), 0);
  const centre = [0, 0, 0, 0];
  let seen = 0;
  let next = 0;
  for (const bin of bins) {
    seen += Math.max(bin.count, 0);
    while (next < 4 && seen >= (total * (2 * next + 1)) / 8) centre[next++] = bin.level;
  }
  for (let round = 0; round < 32; ++round) {
    const weighted = [0, 0, 0, 0];
    const weight = [0, 0, 0, 0];
    for (const bin of bins) {
      let nearest = 0;
      for (let k = 1; k < 4; ++k) if (Math.abs(bin.level - centre[k]) < Math.abs(bin.level - centre[nearest])) nearest = k;
      weighted[nearest] += Math.max(bin.count, 0) * bin.level;
      weight[nearest] += Math.max(bin.count, 0);
    }
    for (let k = 0; k < 4; ++k) if (weight[k] > 0) centre[k] = weighted[k] / weight[k];
  }
  return centre;
}

function drawHistogram(job) {
  const bins = job.result.bins;
  const levels = pam4Levels(bins);
  const top = Math.max(...bins.map((b) => b.count), 1);
  chartOn("histogram", {type: "bar", data: {datasets: [
      {label: `counts, channel ${job.channel}`, data: bins.map((b) => ({x: b.level, y: b.count})), backgroundColor: "#1f77b4",
       barPercentage: 1, categoryPercentage: 1},
      {label: "levels", type: "scatter", data: levels.map((l) => ({x: l, y: top})), pointStyle: "line", rotation: 90,
       pointRadius: 14, borderColor: "#d62728", borderWidth: 2}]},
    options: {animation: false, maintainAspectRatio: false, parsing: true,
      scales: {x: {type: "linear", title: {display: true, text: "level (units of a sixth of the swing)"}},
               y: {title: {display: true, text: "count (symbols)"}}}}});
  $("histogram-figures").dataset.levels = JSON.stringify(levels);
  const snr = job.result.snr_db;
  return `levels: ${levels.map((l) => l.toFixed(3)).join("  ")}; SNR ${snr >= 6553.5 ? "no noise measured" : snr.toFixed(1) + " dB"}`;
}

// A point passes at or above its template; beyond the stressor's range
// below the template it is not judged.
function jtolVerdict(point) {
  if (point.tolerance_ui >= point.template_ui) return "pass";
  return point.beyond_range ? "not judged" : "fail";
}

function drawJtol(job) {
  const points = job.result.points;
  const shown = (p) => ({x: p.frequency_hz, y: p.tolerance_ui});
  const datasets = [
    {label: `template ${job.result.template}`, data: points.map((p) => ({x: p.frequency_hz, y: p.template_ui})),
     borderColor: "#555", borderDash: [6, 4], pointRadius: 0, showLine: true},
    {label: "tolerance", data: points.map(shown), borderColor: "#1f77b4", showLine: true, pointRadius: 0},
    {label: "pass", data: points.filter((p) => jtolVerdict(p) === "pass").map(shown), backgroundColor: "#2ca02c", pointRadius: 5},
    {label: "fail", data: points.filter((p) => jtolVerdict(p) === "fail").map(shown), backgroundColor: "#d62728", pointRadius: 6,
     pointStyle: "crossRot", borderColor: "#d62728", borderWidth: 2},
    // A point beyond the range tolerated the stressor's largest amplitude: that is the range's top there.
    {label: "stressor's range (top)", data: points.filter((p) => p.beyond_range).map(shown), borderColor: "#ff7f0e",
     pointStyle: "triangle", pointRadius: 7, backgroundColor: "#ff7f0e"},
  ];
  chartOn("jtol", {type: "scatter", data: {datasets},
    options: {animation: false, maintainAspectRatio: false,
      scales: {x: logAxis("SJ frequency (Hz)"), y: logAxis("SJ amplitude (UI p-p)")}}});
  const body = $("jtol-points").tBodies[0];
  body.replaceChildren(...points.map((p) => {
    const verdict = jtolVerdict(p);
    return element("tr", {"data-verdict": verdict}, element("td", {}, p.frequency_hz.toExponential(3)),
      element("td", {}, p.tolerance_ui.toFixed(4) + (p.beyond_range ? " (range top)" : "")), element("td", {}, p.template_ui.toFixed(4)),
      element("td", {}, p.margin.toFixed(2)), element("td", {class: "verdict-" + verdict.replace(" ", "-")}, verdict));
  }));
  return `template ${job.result.template} at ${job.result.line_rate_gbps} Gb/s, target BER ${job.result.target_ber}: ` +
         (job.result.passes ? "passes" : "fails");
}

function jtolOptions() {
  const options = {template: $("jtol-template").value.trim() || "cei"};
  const scale = $("jtol-scale").value;
  if (scale !== "") options.sj_ps_per_code = Number(scale);
  if ($("jtol-target").value !== "") options.target_ber = Number($("jtol-target").value);
  const frequencies = $("jtol-frequencies").value.split(/[\s,;]+/).filter((f) => f !== "").map(Number);
  if (frequencies.length) options.frequencies_hz = frequencies;
  return options;
}

function clearJobPanel(kind) {
  const panel = jobPanels[kind];
  if (jobCharts[kind]) { jobCharts[kind].destroy(); delete jobCharts[kind]; }
  $(panel.downloads).replaceChildren();
  delete $(panel.downloads).dataset.job;
  $(panel.figures).textContent = "";
  if (kind === "eye") $("eye-map").getContext("2d").clearRect(0, 0, $("eye-map").width, $("eye-map").height);
  if (kind === "jtol") $("jtol-points").tBodies[0].replaceChildren();
}

function renderJob(kind) {
  const panel = jobPanels[kind];
  const job = shownJobs[kind] ? jobs.get(shownJobs[kind]) : null;
  $(panel.progress).value = job ? job.progress : 0;
  $(panel.state).textContent = job ? `job ${job.id}, channel ${job.channel}: ${job.state}${job.reason ? " (" + job.reason + ")" : ""}`
                                   : `no ${panel.title} yet`;
  $(panel.cancel).disabled = !token() || !job || job.state !== "running";
  const downloads = $(panel.downloads);
  if (!job || job.state !== "done" || !job.result) {
    if (!job || job.state !== "done") downloads.replaceChildren();
    return;
  }
  if (downloads.dataset.job === String(job.id)) return;
  downloads.dataset.job = job.id;
  const name = `${kind}-${job.id}`;
  const json = URL.createObjectURL(new Blob([JSON.stringify(job.result, null, 1)], {type: "application/json"}));
  downloads.replaceChildren(element("a", {href: `/api/jobs/${job.id}/csv`, download: `${name}.csv`, id: panel.links.csv}, "CSV"), " ",
    element("a", {href: json, download: `${name}.json`, id: panel.links.json}, "JSON"), " ",
    element("a", {href: "#", id: panel.links.png}, "PNG"));
  $(panel.links.png).addEventListener("click", (event) => {
    event.currentTarget.href = $(panel.canvas).toDataURL("image/png");
    event.currentTarget.download = `${name}.png`;
  });
  $(panel.figures).textContent = panel.draw(job);
}

// The cages' modules, read on the board when the page opens and when asked
// (reading changes nothing: no token needed).
async function readModules() {
  const board = shownBoard;
  $("modules-state").textContent = "reading";
  const response = await fetch(`/api/boards/${encodeURIComponent(board)}/modules`).catch(() => null);
  if (board !== shownBoard) return;
  const answer = response ? await response.json().catch(() => ({})) : {};
  if (!response || !response.ok) {
    $("modules-state").textContent = `not read: ${answer.error || (response ? response.statusText : "no answer")}`;
    return;
  }
  const fitted = answer.cages.filter((cage) => cage.present);
  const empty = answer.cages.filter((cage) => !cage.present).map((cage) => cage.cage);
  $("modules-state").textContent = `read at ${new Date().toLocaleTimeString()}` +
    (empty.length ? `; no module in cage${empty.length > 1 ? "s" : ""} ${empty.join(", ")}` : "");
  const fixed = (v, digits) => (v === undefined || v === null ? "–" : v.toFixed(digits));
  $("modules").replaceChildren(...fitted.map((cage) => {
    const module = cage.module;
    const monitor = cage.cage_monitor || {};
    const holder = element("div", {class: "module", "data-cage": cage.cage});
    if (!module) {
      holder.append(element("p", {}, `cage ${cage.cage}: a module that does not answer on the bus`));
      return holder;
    }
    holder.append(element("p", {class: "module-identity"},
      `cage ${cage.cage}: ${module.vendor} ${module.part_number} rev ${module.revision}, serial ${module.serial}, ` +
      `date ${module.date_code}; module ${fixed(module.temperature_c, 1)} °C, ${fixed(module.supply_v, 3)} V; ` +
      `cage monitor ${fixed(monitor.temperature_c, 1)} °C, ${fixed(monitor.supply_v, 3)} V`));
    const table = element("table", {class: "lanes"}, element("tr", {}, element("th", {}, "Lane"),
      element("th", {}, "TX bias (mA)"), element("th", {}, "TX power (mW)"), element("th", {}, "RX power (mW)")));
    for (const lane of module.lanes) {
      table.append(element("tr", {"data-lane": lane.lane}, element("td", {}, lane.lane), element("td", {}, fixed(lane.tx_bias_ma, 3)),
        element("td", {}, fixed(lane.tx_power_mw, 4)), element("td", {}, fixed(lane.rx_power_mw, 4))));
    }
    holder.append(table);
    return holder;
  }));
}

function renderBoardPage() {
  const board = boards.get(shownBoard);
  if (!board) { $("board-title").textContent = `no board ${shownBoard}`; return; }
  const info = board.info;
  const state = info.state || "connecting";
  $("board-title").replaceChildren(shownBoard + " ", element("span", {class: `state state-${state}`, "data-state": state}, state));
  $("board-identity").textContent = info.board_id
    ? `board ${info.board_id}, serial ${info.serial}, firmware ${info.firmware}` +
      (state === "connected" && board.figures ? `, ${board.figures.temperature_c.toFixed(1)} °C` : "") : "";
  const count = info.channels || (board.figures ? board.figures.channels.length : 0);
  fillChannelChoices($("settings-channel"), count);
  for (const panel of Object.values(jobPanels)) fillChannelChoices($(panel.channel), count);
  renderBerChart(board);
  renderCounts(board);
  renderHeld(board);
  for (const kind of Object.keys(jobPanels)) renderJob(kind);
}

function render() {
  const onBoard = shownBoard !== null;
  $("overview").hidden = onBoard;
  $("board").hidden = !onBoard;
  if (onBoard) renderBoardPage(); else renderOverview();
  updateRights();
}

function route() {
  const found = location.hash.match(/^#board=(.+)$/);
  const next = found ? decodeURIComponent(found[1]) : null;
  if (next !== shownBoard) {
    shownBoard = next;
    if (berChart) { berChart.destroy(); berChart = null; }
    for (const kind of Object.keys(jobPanels)) { delete shownJobs[kind]; clearJobPanel(kind); }
    $("modules").replaceChildren();
    $("modules-state").textContent = "";
    stored.values = null;
    renderStored();
    if (next !== null) { readModules(); readStored(); }
  }
  render();
}

function start() {
  buildSettingsForm();
  $("token-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const given = $("token").value.trim();
    if (given) sessionStorage.setItem(tokenKey, given);
    $("token").value = "";
    updateRights();
  });
  $("token-forget").addEventListener("click", () => { sessionStorage.removeItem(tokenKey); updateRights(); });
  $("rate-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const value = Number(event.target.elements.line_rate_gbps.value);
    send("PUT", `/api/boards/${encodeURIComponent(shownBoard)}/rate`, {line_rate_gbps: value}).catch(() => {});
  });
  $("settings-channel").addEventListener("change", () => { stored.values = null; renderStored(); readStored(); render(); });
  $("reset-counts").addEventListener("click", () =>
    send("POST", `/api/boards/${encodeURIComponent(shownBoard)}/ber/start`).catch(() => {}));
  for (const [kind, panel] of Object.entries(jobPanels)) {
    $(panel.start).addEventListener("click", async () => {
      const body = {kind, channel: Number($(panel.channel).value), ...(panel.options ? panel.options() : {})};
      const job = await send("POST", `/api/boards/${encodeURIComponent(shownBoard)}/jobs`, body).catch(() => null);
      if (job) { shownJobs[kind] = job.id; noteJob(job); }
    });
    $(panel.cancel).addEventListener("click", () => send("POST", `/api/jobs/${shownJobs[kind]}/cancel`).catch(() => {}));
  }
  $("modules-read").addEventListener("click", readModules);
  window.addEventListener("hashchange", route);
  route();
  connectStream();
}

start();
