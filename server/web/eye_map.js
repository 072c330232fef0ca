// The eye map: an eye job's BER grid drawn as a heat map on a canvas, on a
// log BER colour scale with its legend, with the 1e-3 and 1e-6 contours
// traced from the map itself and the eye's edges on its centre row.
"use strict";

const eyeMap = (() => {
  const floorBer = 1e-12;  // a cell without an error is drawn at the scale's floor
  const contourLevels = [{ber: 1e-3, colour: "#ffffff", dash: []}, {ber: 1e-6, colour: "#ff2d2d", dash: [6, 4]}];
  // Dark (no error) to bright (errors everywhere), a perceptual ramp.
  const ramp = [[13, 8, 135], [84, 2, 163], [139, 10, 165], [185, 50, 137], [219, 92, 104], [244, 136, 73], [254, 188, 43], [240, 249, 33]];
  const margin = {left: 70, right: 110, top: 16, bottom: 52};

  // The map with time and threshold rising along its columns and rows (the
  // board scans time from the late edge back).
  function ordered(result) {
    let {time_ps: time, voltage_mv: voltage, ber} = result;
    if (time.length > 1 && time[0] > time[time.length - 1]) {
      time = [...time].reverse();
      ber = ber.map((line) => [...line].reverse());
    }
    if (voltage.length > 1 && voltage[0] > voltage[voltage.length - 1]) {
      voltage = [...voltage].reverse();
      ber = [...ber].reverse();
    }
    return {...result, time_ps: time, voltage_mv: voltage, ber};
  }

  const logOf = (ber) => Math.log10(Math.max(ber, floorBer));

  function colourOf(fraction) {
    const f = Math.min(Math.max(fraction, 0), 1) * (ramp.length - 1);
    const i = Math.min(Math.floor(f), ramp.length - 2);
    const t = f - i;
    const c = ramp[i].map((v, k) => Math.round(v + (ramp[i + 1][k] - v) * t));
    return `rgb(${c[0]},${c[1]},${c[2]})`;
  }

  // Line segments where the map crosses `level` (of log10 BER), by marching
  // squares over the cells' centres; in row/column units.
  function contour(logs, level) {
    const segments = [];
    const rows = logs.length;
    const columns = rows ? logs[0].length : 0;
    const cross = (a, b) => (level - a) / (b - a);
    for (let r = 0; r + 1 < rows; ++r) {
      for (let c = 0; c + 1 < columns; ++c) {
        const v = [logs[r][c], logs[r][c + 1], logs[r + 1][c + 1], logs[r + 1][c]];
        const code = v.reduce((sum, value, k) => sum | ((value >= level ? 1 : 0) << k), 0);
        if (code === 0 || code === 15) continue;
        // The crossing on each side of the square: top, right, bottom, left.
        const side = [
          () => [r, c + cross(v[0], v[1])], () => [r + cross(v[1], v[2]), c + 1],
          () => [r + 1, c + cross(v[3], v[2])], () => [r + cross(v[0], v[3]), c]];
        const crossed = [0, 1, 2, 3].filter((s) => ((code >> s) & 1) !== ((code >> ((s + 1) % 4)) & 1));
        for (let k = 0; k + 1 < crossed.length; k += 2) segments.push([side[crossed[k]](), side[crossed[k + 1]]()]);
      }
    }
    return segments;
  }

  // The eye's inner edges at `ber` on the row nearest the middle threshold,
  // walked out from the row's lowest BER, and its height on the column
  // mid-way between them. Null where the eye is closed at that BER.
  function opening(scan, ber) {
    const result = ordered(scan);
    const {time_ps: time, voltage_mv: voltage, ber: grid} = result;
    const mid = (Math.min(...voltage) + Math.max(...voltage)) / 2;
    let row = 0;
    voltage.forEach((v, r) => { if (Math.abs(v - mid) < Math.abs(voltage[row] - mid)) row = r; });
    const line = grid[row];
    let centre = 0;
    line.forEach((value, c) => { if (value < line[centre]) centre = c; });
    if (!(line[centre] < ber)) return null;
    let left = centre;
    let right = centre;
    while (left > 0 && line[left - 1] < ber) --left;
    while (right + 1 < line.length && line[right + 1] < ber) ++right;
    // The height is taken mid-way between the edges.
    centre = Math.round((left + right) / 2);
    let low = row;
    let high = row;
    while (low > 0 && grid[low - 1][centre] < ber) --low;
    while (high + 1 < grid.length && grid[high + 1][centre] < ber) ++high;
    return {leftPs: time[left], rightPs: time[right], widthPs: time[right] - time[left], row, centre,
            heightMv: Math.abs(voltage[high] - voltage[low]), left, right};
  }

  function ticks(low, high, wanted) {
    const raw = (high - low) / wanted;
    const step = [1, 2, 5, 10].map((m) => m * 10 ** Math.floor(Math.log10(raw))).find((s) => s >= raw);
    const found = [];
    for (let v = Math.ceil(low / step) * step; v <= high + 1e-9; v += step) found.push(Number(v.toPrecision(10)));
    return found;
  }

  function draw(canvas, scan, title) {
    const result = ordered(scan);
    const context = canvas.getContext("2d");
    const width = canvas.width;
    const height = canvas.height;
    const plotWidth = width - margin.left - margin.right;
    const plotHeight = height - margin.top - margin.bottom;
    const rows = result.ber.length;
    const columns = result.ber[0].length;
    const logs = result.ber.map((line) => line.map(logOf));
    const lowest = Math.log10(floorBer);
    const top = 0;  // BER 1
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    const voltage = result.voltage_mv;
    const time = result.time_ps;
    const cellWidth = plotWidth / columns;
    const cellHeight = plotHeight / rows;
    const xOf = (column) => margin.left + (column + 0.5) * cellWidth;
    const yOf = (row) => margin.top + ((rows - 1 - row) + 0.5) * cellHeight;
    for (let r = 0; r < rows; ++r) {
      for (let c = 0; c < columns; ++c) {
        context.fillStyle = colourOf((logs[r][c] - lowest) / (top - lowest));
        context.fillRect(xOf(c) - cellWidth / 2, yOf(r) - cellHeight / 2, Math.ceil(cellWidth), Math.ceil(cellHeight));
      }
    }
    for (const level of contourLevels) {
      context.strokeStyle = level.colour;
      context.lineWidth = 2;
      context.setLineDash(level.dash);
      context.beginPath();
      for (const [[r0, c0], [r1, c1]] of contour(logs, Math.log10(level.ber))) {
        context.moveTo(xOf(c0), yOf(r0));
        context.lineTo(xOf(c1), yOf(r1));
      }
      context.stroke();
    }
    context.setLineDash([]);
    const eye = opening(result, 1e-6);
    if (eye) {
      context.strokeStyle = "#00e5ff";
      context.lineWidth = 2;
      for (const column of [eye.left, eye.right]) {
        context.beginPath();
        context.moveTo(xOf(column), margin.top);
        context.lineTo(xOf(column), margin.top + plotHeight);
        context.stroke();
      }
    }
    // Axes with units.
    context.fillStyle = "#1b1e21";
    context.strokeStyle = "#1b1e21";
    context.lineWidth = 1;
    context.strokeRect(margin.left, margin.top, plotWidth, plotHeight);
    context.font = "13px sans-serif";
    context.textAlign = "center";
    const timeLow = time[0];
    const timeHigh = time[columns - 1];
    for (const t of ticks(timeLow, timeHigh, 8)) {
      const x = xOf(((t - timeLow) / (timeHigh - timeLow || 1)) * (columns - 1));
      context.fillText(String(t), x, margin.top + plotHeight + 16);
      context.beginPath(); context.moveTo(x, margin.top + plotHeight); context.lineTo(x, margin.top + plotHeight + 4); context.stroke();
    }
    context.fillText("sampling time (ps)", margin.left + plotWidth / 2, height - 12);
    context.textAlign = "right";
    const vLow = voltage[0];
    const vHigh = voltage[rows - 1];
    for (const v of ticks(vLow, vHigh, 8)) {
      const y = margin.top + plotHeight - ((v - vLow) / (vHigh - vLow || 1)) * (plotHeight - cellHeight) - cellHeight / 2;
      context.fillText(String(v), margin.left - 8, y + 4);
      context.beginPath(); context.moveTo(margin.left - 4, y); context.lineTo(margin.left, y); context.stroke();
    }
    context.save();
    context.translate(16, margin.top + plotHeight / 2);
    context.rotate(-Math.PI / 2);
    context.textAlign = "center";
    context.fillText("threshold (mV)", 0, 0);
    context.restore();
    // The legend: the colour scale in decades of BER.
    const barLeft = width - margin.right + 24;
    for (let y = 0; y < plotHeight; ++y) {
      context.fillStyle = colourOf(1 - y / plotHeight);
      context.fillRect(barLeft, margin.top + y, 18, 1);
    }
    context.fillStyle = "#1b1e21";
    context.textAlign = "left";
    for (let e = 0; e >= lowest; e -= 2) {
      const y = margin.top + (e / lowest) * plotHeight;
      context.fillText(e === 0 ? "1" : `1e${e}`, barLeft + 24, y + 4);
    }
    context.fillText("BER", barLeft, margin.top + plotHeight + 16);
    context.fillText(title, margin.left + 4, margin.top - 3);
    return eye;
  }

  return {draw, contour, opening, floorBer};
})();
