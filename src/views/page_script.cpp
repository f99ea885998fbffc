#include "views/page_script.h"

namespace dining {

// Ends inside an open title element, so whatever is written next is title text, which must be
// HTML-escaped, and then the title and head still have to be closed. The content policy refuses
// every load by default and allows only inline styles and scripts: a linked stylesheet, font,
// image or script added to the page would be blocked without any change here. The policy's meta
// element stands ahead of the style and script because a policy given this way does not govern
// what precedes it. The charset comes first so that the browser finds it early, before any text
// that depends on it.
const char kOfflinePageHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
    "<title>";

const char kPageStyle[] = R"css(
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 14px;
       margin: 8px 12px; color: #222222; background: #ffffff; }
h1 { font-size: 18px; margin: 0 0 2px 0; }
h2 { font-size: 15px; margin: 12px 0 4px 0; }
#verdict { margin: 0 0 6px 0; font-weight: bold; }
#verdict.fault { color: #b04a00; }
#controls { display: flex; flex-wrap: wrap; gap: 4px 6px; align-items: center; }
#controls button, #controls input, #controls select { font-size: 14px; }
#controls form { display: inline; margin: 0; }
#speed { width: 5em; }
#where { margin: 4px 0; min-height: 1.2em; }
#why { margin: 0 0 4px 0; }
.why { color: #b04a00; font-weight: bold; }
#picture svg { display: block; width: 100%; height: auto; max-height: 72vh; }
#round svg { display: block; width: 100%; height: auto; max-height: 65vh; }
#round .seat.thinking, .thinking { background: #56b4e9; fill: #56b4e9; }
#round .seat.hungry, .hungry { background: #e69f00; fill: #e69f00; }
#round .seat.eating, .eating { background: #009e73; fill: #009e73; color: #ffffff; }
#round .seat.ended, .ended { background: #bbbbbb; fill: #bbbbbb; }
#round .seat.none, .none { background: #f4f4f4; fill: #f4f4f4; }
#below { display: flex; flex-wrap: wrap; gap: 12px; margin-top: 8px; }
#side { flex: 1 1 320px; min-width: 0; }
#transcriptPane { flex: 1 1 420px; min-width: 0; }
#cells { display: flex; flex-wrap: wrap; gap: 4px; margin-bottom: 8px; }
.cell { padding: 2px 5px; border: 1px solid #555555; min-width: 34px;
        text-align: center; font-family: monospace; }
#row { border-collapse: collapse; margin-bottom: 8px; font-family: monospace; }
#row caption { text-align: left; font-family: sans-serif; }
#row th, #row td { border: 1px solid #999999; padding: 2px 6px;
                   text-align: left; vertical-align: top; }
#rowStates { word-break: break-all; }
#legend { list-style: none; padding: 0; margin: 0; columns: 2 220px; }
#legend li { margin: 2px 0; break-inside: avoid; }
.swatch { display: inline-block; width: 1.4em; min-height: 1.1em; text-align: center;
          vertical-align: middle;
          border: 1px solid #555555; font-family: monospace; margin-right: 4px; }
.mark { display: inline-block; width: 1.4em; text-align: center; margin-right: 4px; }
#transcript { font-family: monospace; height: 18em; overflow-y: auto;
              border: 1px solid #cccccc; position: relative; }
#transcript .line { position: absolute; left: 0; right: 0; height: 18px;
                    line-height: 18px; white-space: pre; cursor: pointer;
                    overflow: hidden; text-overflow: ellipsis; }
#transcript .number { display: inline-block; width: 5.5em; color: #666666;
                      text-align: right; margin-right: 8px; }
#transcript .current { background: #fff2a8; }
#transcript .fault { color: #b04a00; font-weight: bold; }
#held { background: #e8e8e8; padding: 4px; }
.first { fill: #0072b2; background: #0072b2; }
.second { fill: #cc79a7; background: #cc79a7; }
@media print {
  #controls, #transcriptPane, #cells, #legend, #waits { display: none; }
  #picture, #row { break-inside: avoid; }
  #picture svg, #round svg { max-height: 60vh !important; }
  body { margin: 0; }
}
)css";

// Replays the lines the judge accepted up to the cursor, each by its kind:
// each philosopher's state, its meals, the permits given (data.givenAt),
// used (one per eating line) and left. A tick step goes to the tick's
// released line, where the table writes the tick's row.
const char kPageScript[] = R"js("use strict";
const data = JSON.parse(document.getElementById("data").textContent);
const texts = JSON.parse(document.getElementById("lines").textContent);
const names = ["none", "thinking", "hungry", "eating", "ended"];
const letters = {none: ".", thinking: "T", hungry: "H", eating: "E",
                 ended: "-"};
const code = {};
Object.keys(data.stateAfter).forEach((kind) => {
  code[kind] = names.indexOf(data.stateAfter[kind]);
});
const count = Math.max(data.philosophers, 1);
// The last line the cursor may stand on: the fault, or the last line held.
const last = data.fault > 0 ? Math.min(data.fault, texts.length) : texts.length;
// The lines the judge accepted, which the replay reads.
const sound = data.fault > 0 ? last - 1 : last;
// A lab run's replay is the judge's, as data.states and data.forks carry
// it; its ticks begin at data.tickAt.
const lab = data.lab === true;
// A lab run keeps each philosopher and fork only as far as a cell or a seat
// shows one; past that the judge's counts (data.stateCounts, data.held)
// stand for them, however high an id a line names.
const slots = lab ? Math.min(count, Math.max(data.mostCells, data.mostRound))
                  : count;
const rowLines = [];
if (lab) {
  data.tickAt.forEach((line) => { if (line <= sound) rowLines.push(line); });
} else {
  texts.forEach((text, at) => {
    if (at < sound && text === "A thread was released...") rowLines.push(at + 1);
  });
}
let cursor = 0;

// What a line of a philosopher's own is: its id and the state it leaves it
// in, or its id and "state" for the supervisor's state lines.
function parse(text) {
  if (text === undefined || !text.startsWith("Philosopher ")) return null;
  const space = text.indexOf(" ", 12);
  if (space < 0) return null;
  const id = Number(text.slice(12, space));
  const rest = text.slice(space + 1);
  if (rest.startsWith("state: ")) return {id, state: true};
  if (!rest.endsWith("...")) return null;
  const kind = rest.slice(0, -3);
  return kind in code ? {id, after: code[kind], eats: kind === "is eating"}
                      : null;
}

// The replay, from snapshots every kStride lines, made as they are needed.
const kStride = 256;
const snapshots = [{doing: new Uint8Array(slots),
                    meals: lab ? new Uint32Array(slots) : new Uint8Array(count),
                    holder: new Int32Array(lab ? slots : 0).fill(-1),
                    waiter: new Int32Array(lab ? slots : 0).fill(-1),
                    used: 0, ticks: 0}];

function copy(state) {
  return {doing: state.doing.slice(), meals: state.meals.slice(),
          holder: state.holder.slice(), waiter: state.waiter.slice(),
          used: state.used, ticks: state.ticks};
}

// The first of the events in `events` (each `size` numbers, the line
// first) at or after `line`.
function firstEvent(events, size, line) {
  let low = 0, high = events.length / size;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (events[middle * size] < line) low = middle + 1; else high = middle;
  }
  return low * size;
}

// A lab run's line `at` + 1: the judge's changes at it.
function labStep(state, at) {
  const line = at + 1;
  for (let e = firstEvent(data.states, 4, line);
       e < data.states.length && data.states[e] === line; e += 4) {
    const id = data.states[e + 1];
    if (id >= 0 && id < slots) {
      state.doing[id] = data.states[e + 2];
      state.meals[id] = data.states[e + 3];
    }
  }
  for (let e = firstEvent(data.forks, 4, line);
       e < data.forks.length && data.forks[e] === line; e += 4) {
    const fork = data.forks[e + 1];
    if (fork >= 0 && fork < slots) {
      state.holder[fork] = data.forks[e + 2];
      state.waiter[fork] = data.forks[e + 3];
    }
  }
  if (countUpTo(data.tickAt, line) > countUpTo(data.tickAt, line - 1)) {
    ++state.ticks;
  }
}

function step(state, at) {
  if (lab) {
    labStep(state, at);
    return;
  }
  const line = parse(texts[at]);
  if (line === null || !(line.id >= 0 && line.id < count)) return;
  if (line.state) {
    if (line.id === 0) ++state.ticks;
    return;
  }
  state.doing[line.id] = line.after;
  if (line.eats) {
    ++state.meals[line.id];
    ++state.used;
  }
}

// The state after the first `line` lines (at most those the judge accepted).
function stateAt(line) {
  line = Math.max(0, Math.min(line, sound));
  const wanted = Math.floor(line / kStride);
  while (snapshots.length <= wanted) {
    const state = copy(snapshots[snapshots.length - 1]);
    const from = (snapshots.length - 1) * kStride;
    for (let at = from; at < from + kStride; ++at) step(state, at);
    snapshots.push(state);
  }
  const state = copy(snapshots[wanted]);
  for (let at = wanted * kStride; at < line; ++at) step(state, at);
  const given = 1 + countUpTo(data.givenAt, line);
  state.line = line;
  state.given = given;
  state.left = given - state.used;
  return state;
}

// How many of the sorted `lines` are at most `line`.
function countUpTo(lines, line) {
  let low = 0, high = lines.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (lines[middle] <= line) low = middle + 1; else high = middle;
  }
  return low;
}

// The table's row of the tick whose released line is `line`: each
// philosopher's state as its state line shows it ("-" once it has ended),
// the permits left and who ate since the row before.
function rowAt(index) {
  const line = rowLines[index];
  const from = index > 0 ? rowLines[index - 1] : 0;
  let start = line - 2;
  while (start > from && !texts[start].startsWith("Philosopher 0 state: ")) {
    --start;
  }
  const ate = [];
  for (let at = from; at < line - 1; ++at) {
    const own = parse(texts[at]);
    if (own && own.eats) ate.push(own.id);
  }
  const state = stateAt(start);
  const shown = new Array(count).fill(".");
  for (let at = start; at < line - 1; ++at) {
    const own = parse(texts[at]);
    if (own && own.state && own.id < count) {
      const value = texts[at].slice(texts[at].lastIndexOf(" ") + 1);
      shown[own.id] = state.doing[own.id] === names.indexOf("ended")
          ? "-" : ({"0": "T", "1": "H", "2": "E"}[value] || "?");
    }
    step(state, at);
  }
  const after = stateAt(line);
  return {tick: after.ticks, states: shown.join(""), left: after.left,
          ate: ate.join(" ")};
}

function xOfLine(line) {
  const bounds = data.bounds, starts = data.starts;
  let band = 0;
  while (band + 2 < bounds.length && bounds[band + 1] <= line) ++band;
  const width = starts[band + 1] - starts[band];
  const within = (line - bounds[band]) / (bounds[band + 1] - bounds[band]);
  return data.left + data.unit * (starts[band] + width * within);
}

// The line drawn nearest to `x`.
function lineOfX(x) {
  const bounds = data.bounds, starts = data.starts;
  const time = (x - data.left) / data.unit;
  let band = 0;
  while (band + 2 < starts.length && starts[band + 1] <= time) ++band;
  const width = starts[band + 1] - starts[band];
  const within = width > 0 ? (time - starts[band]) / width : 0;
  const line = bounds[band] + within * (bounds[band + 1] - bounds[band]);
  return Math.max(0, Math.min(last, Math.round(line)));
}

function showCells(state) {
  const cells = document.getElementById("cells");
  cells.textContent = "";
  const add = (className, text, title) => {
    const cell = document.createElement("span");
    cell.className = "cell " + className;
    cell.textContent = text;
    if (title) cell.title = title;
    cells.appendChild(cell);
    return cell;
  };
  if (data.philosophers <= data.mostCells) {
    for (let id = 0; id < data.philosophers; ++id) {
      const what = names[state.doing[id]];
      add(what, id + " " + letters[what] + state.meals[id],
          "philosopher " + id + ": " + what + ", " + state.meals[id] +
          " meals").id = "cell" + id;
    }
    return;
  }
  const counts = [0, 0, 0, 0, 0];
  if (lab) {
    const at = firstEvent(data.stateCounts, 5, state.line + 1) - 5;
    for (let what = 1; what <= 4; ++what) {
      counts[what] = at >= 0 ? data.stateCounts[at + what] : 0;
    }
    counts[0] = data.philosophers - counts[1] - counts[2] - counts[3] -
                counts[4];
  } else {
    for (let id = 0; id < data.philosophers; ++id) ++counts[state.doing[id]];
  }
  [1, 2, 3, 4, 0].forEach((what) => add(names[what],
      letters[names[what]] + " " + names[what] + ": " + counts[what]));
}

const rows = new Map();
function showRow() {
  const index = countUpTo(rowLines, cursor) - 1;
  const table = document.getElementById("row");
  if (index < 0 || data.abandoned || lab) {
    table.hidden = true;
    return;
  }
  if (!rows.has(index)) rows.set(index, rowAt(index));
  const row = rows.get(index);
  table.hidden = false;
  document.getElementById("rowTick").textContent = row.tick;
  document.getElementById("rowStates").textContent = row.states;
  document.getElementById("rowLeft").textContent = row.left;
  document.getElementById("rowAte").textContent = row.ate;
}

// The transcript: only the lines in view are made, so that a long run costs
// what the box shows.
const box = document.getElementById("transcript");
const lineHeight = 18;
const inner = document.createElement("div");
inner.style.height = texts.length * lineHeight + "px";
inner.style.position = "relative";
box.appendChild(inner);
// Where the box is scrolled to and how tall it is, kept here so that a step
// reads no layout.
let boxTop = 0;
let boxHeight = box.clientHeight;
function showLines() {
  const first = Math.floor(boxTop / lineHeight);
  const shown = Math.ceil(boxHeight / lineHeight) + 1;
  inner.textContent = "";
  for (let at = first; at < Math.min(texts.length, first + shown); ++at) {
    const item = document.createElement("div");
    item.className = "line" + (at + 1 === cursor ? " current" : "") +
        (at + 1 === data.fault ? " fault" : "");
    item.style.top = at * lineHeight + "px";
    item.dataset.line = at + 1;
    const number = document.createElement("span");
    number.className = "number";
    number.textContent = at + 1;
    item.appendChild(number);
    item.appendChild(document.createTextNode(texts[at]));
    if (at + 1 === data.fault) item.title = data.why;
    inner.appendChild(item);
  }
}
box.addEventListener("scroll", () => {
  boxTop = box.scrollTop;
  showLines();
});
inner.addEventListener("click", (event) => {
  const item = event.target.closest(".line");
  if (item) moveTo(Number(item.dataset.line));
});
function scrollToCursor() {
  const top = (cursor - 1) * lineHeight;
  let wanted = boxTop;
  if (cursor === 0) wanted = 0;
  else if (top < boxTop) wanted = top;
  else if (top + lineHeight > boxTop + boxHeight) {
    wanted = top + lineHeight - boxHeight;
  }
  if (wanted !== boxTop) {
    boxTop = wanted;
    box.scrollTop = wanted;
  }
}

const where = document.getElementById("where");
function moveTo(line) {
  cursor = Math.max(0, Math.min(last, line));
  const state = stateAt(cursor >= data.fault && data.fault > 0
                        ? data.fault - 1 : cursor);
  const atFault = data.fault > 0 && cursor === data.fault;
  where.textContent =
      "line " + cursor + " of " + texts.length +
      (atFault ? ", the fault" : "") + ", tick " + state.ticks +
      (lab ? "; " + forksHeld(state) + " of " + count + " forks held" +
             (deadlocked(state) ? "; deadlock" : "")
           : "; permits: " + state.given + " given, " + state.used +
             " used, " + state.left + " left");
  document.getElementById("why").hidden = !atFault;
  showCells(state);
  showRow();
  drawRound(state);
  scrollToCursor();
  showLines();
  const x = cursor > 0 ? xOfLine(cursor) : data.left;
  mark.setAttribute("x1", x);
  mark.setAttribute("x2", x);
}

function nextTick() {
  const next = rowLines.find((line) => line > cursor);
  moveTo(next === undefined ? last : next);
}

function previousTick() {
  const index = countUpTo(rowLines, cursor - 1) - 1;
  moveTo(index >= 0 ? rowLines[index] : 0);
}

// A lab run's forks held at `state`, and whether its deadlock has closed.
function forksHeld(state) {
  const at = firstEvent(data.held, 2, state.line + 1) - 2;
  return at >= 0 ? data.held[at + 1] : 0;
}
function deadlocked(state) {
  return data.cycleLine > 0 && state.line >= data.cycleLine;
}

// The round table: each philosopher a disc of its state's colour, its meals
// as dots beside it, the permits left in the middle; in a lab run, each fork
// between the two beside it, drawn beside its holder, each wait an arrow from
// the philosopher to the fork, and the cycle in the fault's colour once a
// deadlock closes it.
const round = document.getElementById("round");
function drawRound(state) {
  if (round.hidden) return;
  if (lab) {
    drawLabRound(state);
    return;
  }
  const ns = "http://www.w3.org/2000/svg";
  const svg = round.querySelector("svg");
  svg.textContent = "";
  const add = (name, attributes, text) => {
    const element = document.createElementNS(ns, name);
    for (const key of Object.keys(attributes)) {
      element.setAttribute(key, attributes[key]);
    }
    if (text !== undefined) element.textContent = text;
    svg.appendChild(element);
    return element;
  };
  add("circle", {cx: 0, cy: 0, r: 70, fill: "#f4efe6", stroke: "#8a7a66",
                 "stroke-width": 2});
  add("text", {x: 0, y: -6, "text-anchor": "middle", "font-size": 26,
               "font-weight": "bold", id: "roundLeft"}, state.left);
  add("text", {x: 0, y: 14, "text-anchor": "middle", "font-size": 10},
      "permits left");
  add("text", {x: 0, y: 28, "text-anchor": "middle", "font-size": 9},
      state.given + " given, " + state.used + " used");
  const radius = Math.min(18, 300 / data.philosophers);
  for (let id = 0; id < data.philosophers; ++id) {
    const angle = 2 * Math.PI * id / data.philosophers - Math.PI / 2;
    const x = 95 * Math.cos(angle), y = 95 * Math.sin(angle);
    const what = names[state.doing[id]];
    add("circle", {cx: x, cy: y, r: radius, class: "seat " + what,
                   stroke: "#333333", id: "seat" + id}).appendChild(
        document.createElementNS(ns, "title")).textContent =
        "philosopher " + id + ": " + what + ", " + state.meals[id] + " meals";
    add("text", {x: x, y: y + 4, "text-anchor": "middle",
                 "font-size": Math.max(7, radius * 0.7),
                 fill: what === "eating" ? "#ffffff" : "#000000"},
        id + letters[what]);
    for (let meal = 0; meal < state.meals[id]; ++meal) {
      const out = 95 + radius + 6 + meal * 7;
      add("circle", {cx: out * Math.cos(angle), cy: out * Math.sin(angle),
                     r: 3, fill: "#000000"});
    }
  }
}

const kCycleColour = "#d55e00";
function drawLabRound(state) {
  const ns = "http://www.w3.org/2000/svg";
  const svg = round.querySelector("svg");
  svg.textContent = "";
  const add = (name, attributes, text, parent) => {
    const element = document.createElementNS(ns, name);
    for (const key of Object.keys(attributes)) {
      element.setAttribute(key, attributes[key]);
    }
    if (text !== undefined) element.textContent = text;
    (parent || svg).appendChild(element);
    return element;
  };
  const closed = deadlocked(state);
  const inCycle = (id) => closed && data.cycle.indexOf(id) >= 0;
  const forkInCycle = (fork) => closed && data.cycleForks.indexOf(fork) >= 0;
  const defs = add("defs", {});
  for (const [id, colour] of [["waitHead", "#333333"],
                              ["cycleHead", kCycleColour]]) {
    add("path", {d: "M0,0 L6,3 L0,6 z", fill: colour}, undefined,
        add("marker", {id, markerWidth: 6, markerHeight: 6, refX: 5, refY: 3,
                       orient: "auto"}, undefined, defs));
  }
  add("circle", {cx: 0, cy: 0, r: 70, fill: "#f4efe6",
                 stroke: closed ? kCycleColour : "#8a7a66",
                 "stroke-width": closed ? 3 : 2});
  add("text", {x: 0, y: -6, "text-anchor": "middle", "font-size": 22,
               "font-weight": "bold", id: "roundLeft",
               fill: closed ? kCycleColour : "#000000"},
      closed ? "deadlock" : forksHeld(state) + " of " + count);
  add("text", {x: 0, y: 14, "text-anchor": "middle", "font-size": 10},
      closed ? "closed at line " + data.closedAt : "forks held");
  if (closed) {
    add("text", {x: 0, y: 28, "text-anchor": "middle", "font-size": 9},
        data.cycle.concat([data.cycle[0]]).join(" \u2192 "));
  }
  const n = data.philosophers;
  const radius = Math.min(18, 300 / n);
  const at = (share, distance) => {
    const angle = 2 * Math.PI * share / n - Math.PI / 2;
    return [distance * Math.cos(angle), distance * Math.sin(angle)];
  };
  // Fork f lies between philosophers f - 1 and f: half way when free, a
  // quarter of a seat from its holder when held.
  const forkShare = (fork) => {
    const holder = state.holder[fork];
    return fork + (holder < 0 ? -0.5 : holder === fork ? -0.25 : -0.75);
  };
  for (let fork = 0; fork < n; ++fork) {
    const share = forkShare(fork);
    const [x1, y1] = at(share, 62);
    const [x2, y2] = at(share, 80);
    const holder = state.holder[fork];
    const what = holder < 0 ? "free" : "held by " + holder;
    add("line", {x1, y1, x2, y2, id: "fork" + fork,
                 class: "fork " + (forkInCycle(fork) ? "cycle"
                                   : holder < 0 ? "free" : "held"),
                 "data-holder": holder,
                 stroke: forkInCycle(fork) ? kCycleColour
                         : holder < 0 ? "#a0a0a0" : "#333333",
                 "stroke-width": holder < 0 ? 3 : 5,
                 "stroke-linecap": "round"}).appendChild(
        document.createElementNS(ns, "title")).textContent =
        "fork " + fork + ": " + what;
    const [tx, ty] = at(share, 54);
    add("text", {x: tx, y: ty + 3, "text-anchor": "middle",
                 "font-size": Math.max(6, Math.min(9, radius * 0.5)),
                 fill: "#555555"}, "f" + fork);
  }
  for (let id = 0; id < n; ++id) {
    const [x, y] = at(id, 95);
    const what = names[state.doing[id]];
    const seat = add("circle", {cx: x, cy: y, r: radius,
                                class: "seat " + what +
                                    (inCycle(id) ? " cycle" : ""),
                                stroke: inCycle(id) ? kCycleColour : "#333333",
                                "stroke-width": inCycle(id) ? 4 : 1,
                                id: "seat" + id});
    seat.appendChild(document.createElementNS(ns, "title")).textContent =
        "philosopher " + id + ": " + what + ", " + state.meals[id] + " meals";
    add("text", {x: x, y: y + 4, "text-anchor": "middle",
                 "font-size": Math.max(7, radius * 0.7),
                 fill: what === "eating" ? "#ffffff" : "#000000"},
        id + letters[what]);
    const [mx, my] = at(id, 95 + radius + 8);
    add("text", {x: mx, y: my + 3, "text-anchor": "middle", "font-size": 8},
        state.meals[id]);
  }
  // The waits: from the waiting philosopher's seat to the fork.
  for (let fork = 0; fork < n; ++fork) {
    const waiter = state.waiter[fork];
    if (waiter < 0 || waiter >= n) continue;
    const [sx, sy] = at(waiter, 95);
    const [fx, fy] = at(forkShare(fork), 71);
    const length = Math.hypot(fx - sx, fy - sy) || 1;
    const from = Math.min(radius + 1, length / 2);
    const cycle = inCycle(waiter) && forkInCycle(fork);
    add("line", {x1: sx + (fx - sx) * from / length,
                 y1: sy + (fy - sy) * from / length, x2: fx, y2: fy,
                 id: "wait" + waiter, class: "wait" + (cycle ? " cycle" : ""),
                 "data-fork": fork,
                 stroke: cycle ? kCycleColour : "#333333",
                 "stroke-width": cycle ? 2.5 : 1.5,
                 "marker-end": cycle ? "url(#cycleHead)" : "url(#waitHead)"});
  }
}

function toggleLayout() {
  if (data.philosophers > data.mostRound) return;
  round.hidden = !round.hidden;
  document.getElementById("picture").hidden = !round.hidden;
  document.getElementById("layout").textContent =
      round.hidden ? "round table" : "timeline";
  moveTo(cursor);
  fitPicture();
}

// Play: a line or a tick at a time, at the chosen speed, until the last
// line or the fault.
let timer = 0;
function playing() { return timer !== 0; }
function pause() {
  clearTimeout(timer);
  timer = 0;
  document.getElementById("play").textContent = "play";
  where.setAttribute("aria-live", "polite");
}
function tickPlay() {
  if (cursor >= last) {
    pause();
    return;
  }
  if (document.getElementById("unit").value === "ticks") nextTick();
  else moveTo(cursor + 1);
  const speed = Math.max(0.1, Number(document.getElementById("speed").value) || 1);
  timer = setTimeout(tickPlay, 1000 / speed);
}
function play() {
  if (playing()) {
    pause();
    return;
  }
  if (cursor >= last) moveTo(0);
  document.getElementById("play").textContent = "pause";
  where.setAttribute("aria-live", "off");
  timer = setTimeout(tickPlay, 0);
}
function changeSpeed(factor) {
  const speed = document.getElementById("speed");
  speed.value = Math.min(1000, Math.max(0.5, Number(speed.value) * factor));
}

// A jump: "120" or "line 120" to a line, "t7" or "tick 7" to tick 7's row.
function jump(text) {
  const tick = /^\s*t(?:ick)?\s*(\d+)\s*$/i.exec(text);
  const line = /^\s*(?:l(?:ine)?)?\s*(\d+)\s*$/i.exec(text);
  if (tick) {
    const wanted = Number(tick[1]);
    moveTo(wanted === 0 ? 0 : wanted <= rowLines.length
        ? rowLines[wanted - 1] : last);
  } else if (line) {
    moveTo(Number(line[1]));
  }
}

const svg = document.querySelector("#picture svg");
const ns = "http://www.w3.org/2000/svg";
if (texts.length < data.lines && data.fault === 0) {
  const shade = document.createElementNS(ns, "rect");
  const from = xOfLine(texts.length + 1);
  shade.setAttribute("x", from);
  shade.setAttribute("width", Math.max(0, data.right - from));
  shade.setAttribute("y", data.top - 20);
  shade.setAttribute("height", data.bottom - data.top + 20);
  shade.setAttribute("fill", "#555555");
  shade.setAttribute("fill-opacity", "0.45");
  shade.id = "notHeld";
  shade.appendChild(document.createElementNS(ns, "title")).textContent =
      "lines the page does not hold";
  svg.appendChild(shade);
}
const mark = document.createElementNS(ns, "line");
mark.id = "cursor";
mark.setAttribute("y1", data.top - 20);
mark.setAttribute("y2", data.bottom);
mark.setAttribute("stroke", "#cc0000");
mark.setAttribute("stroke-width", "2");
mark.setAttribute("vector-effect", "non-scaling-stroke");
svg.appendChild(mark);
svg.addEventListener("click", (event) => {
  const point = svg.createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  moveTo(lineOfX(point.matrixTransform(svg.getScreenCTM().inverse()).x));
});
const buttons = {first: () => moveTo(0), previousTick,
                 previous: () => moveTo(cursor - 1),
                 next: () => moveTo(cursor + 1), nextTick,
                 last: () => moveTo(last), play, layout: toggleLayout,
                 slower: () => changeSpeed(0.5), faster: () => changeSpeed(2)};
for (const id of Object.keys(buttons)) {
  document.getElementById(id).addEventListener("click", buttons[id]);
}
document.getElementById("jumpForm").addEventListener("submit", (event) => {
  event.preventDefault();
  jump(document.getElementById("jump").value);
});
if (data.philosophers > data.mostRound || data.philosophers === 0) {
  document.getElementById("layout").disabled = true;
}
// The keys: left and right a line, [ and ] (or with shift) a tick, Home and
// End the ends, space plays and pauses, + and - the speed, g the jump box,
// r the layout. The up and down arrows are left to scroll the page.
document.addEventListener("keydown", (event) => {
  const field = event.target.closest && event.target.closest("input, select");
  if (field || event.ctrlKey || event.altKey || event.metaKey) {
    if (field && event.key === "Escape") field.blur();
    return;
  }
  const keys = {ArrowRight: event.shiftKey ? nextTick : buttons.next,
                ArrowLeft: event.shiftKey ? previousTick : buttons.previous,
                "]": nextTick, "[": previousTick,
                Home: buttons.first, End: buttons.last,
                " ": play, "+": buttons.faster, "=": buttons.faster,
                "-": buttons.slower, r: toggleLayout,
                g: () => document.getElementById("jump").focus()};
  if (event.key === " " && event.target.closest &&
      event.target.closest("button")) return;
  if (keys[event.key]) {
    keys[event.key]();
    event.preventDefault();
  }
});
// The picture as tall as the window leaves below what is above it, so that
// the page opens with the heading, the verdict and the whole picture in
// view.
function fitPicture() {
  for (const shown of [svg, round.querySelector("svg")]) {
    const top = shown.getBoundingClientRect().top + scrollY;
    shown.style.maxHeight = Math.max(240, innerHeight - top - 8) + "px";
  }
}
window.addEventListener("resize", () => {
  fitPicture();
  boxHeight = box.clientHeight;
  showLines();
});
window.addEventListener("load", fitPicture);
fitPicture();
moveTo(data.fault > 0 ? data.fault : 0);
)js";

}  // namespace dining
