/*
 * Builds the viewer's page, the Content-Security-Policy for it and a small page that forwards to
 * an address, as strings made from the arguments and fixed text. The plot page's script opens a
 * WebSocket with the token from its own query, takes JSON text as plot size, title or state and
 * binary messages as frames, and sends "a" with the sequence number after drawing a frame. Input
 * goes back as a letter, the canvas size, a device pixel and the button or key. pageHtml and
 * pagePolicy must get the same nonce for one response, or the browser applies neither script nor
 * style.
 */
#include "web/page.h"

namespace aqt {
namespace web {

namespace {

// "@NONCE@" stands for the nonce. The plot's geometry (letterbox) is the
// window's, written again in the script: the server maps presses with the
// C++ one, so a press lands where the page drew.
constexpr char kPage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="referrer" content="no-referrer">
<title>yuv-viewer</title>
<style nonce="@NONCE@">
html, body { margin: 0; padding: 0; overflow: hidden; background: rgb(48, 48, 48); }
canvas { display: block; position: fixed; left: 0; top: 0; image-rendering: pixelated; }
#status { position: fixed; left: 0; right: 0; bottom: 0; padding: 6px 10px; font: 14px sans-serif;
  color: #fff; background: rgba(0, 0, 0, 0.75); }
#status:empty { display: none; }
</style>
</head>
<body data-state="connecting">
<canvas id="plot" width="1" height="1"></canvas>
<div id="status">Connecting to the viewer...</div>
<script nonce="@NONCE@">
"use strict";
(function () {
  const canvas = document.getElementById("plot");
  const ctx = canvas.getContext("2d", { alpha: false });
  const status = document.getElementById("status");
  const token = new URLSearchParams(location.search).get("token") || "";
  const bar = "rgb(48, 48, 48)";
  let plot = null;      // { w, h }: the plot's size in plot units
  let frame = null;     // the last frame: its items, images made drawable
  let pointer = [0, 0]; // the last device pixel the pointer was over
  const scratch = [];   // per image slot: a canvas and its ImageData, reused
  // Read by the tests: frames drawn, the last frame's label texts, and the
  // page's state.
  window.viewer = { frames: 0, labels: [] };
  // The keys without text the server may report (KeyboardEvent.key names).
  const specialKeys = new Set(["ArrowRight", "ArrowLeft", "ArrowUp", "ArrowDown", "Home", "End",
                               "PageUp", "PageDown", "Escape", "Enter"]);
  let wheel = 0;        // the wheel's travel not reported yet, in turns
  let held = 0;        // the button (1 to 3) pressed on the canvas and still held, 0 none
  let moved = null;     // the newest device pixel of the drag not sent yet
  let moveFrame = 0;    // the animation frame that sends it, 0 none

  function setState(state, text) {
    document.body.dataset.state = state;
    status.textContent = text;
  }

  // As the window's letterbox: the largest whole scale that fits, or a
  // fractional one below 1; whole-pixel offsets.
  function letterbox(W, H, pw, ph) {
    if (!(pw > 0 && ph > 0) || W <= 0 || H <= 0) return { x: 0, y: 0, w: 0, h: 0, s: 0 };
    const sw = W / pw, sh = H / ph;
    let s = Math.min(sw, sh);
    if (s >= 1) s = Math.floor(s);
    let w = pw * s, h = ph * s;
    if (s < 1) { if (s === sw) w = W; if (s === sh) h = H; }
    return { x: Math.max(0, Math.floor((W - w) / 2)), y: Math.max(0, Math.floor((H - h) / 2)),
             w: w, h: h, s: s };
  }

  function drawLabel(it, v) {
    ctx.save();
    const px = Math.max(1, Math.min(1024, Math.round(it.size * v.s)));
    ctx.font = px + "px \"" + it.font.replace(/["\\]/g, "") + "\", \"DejaVu Sans\", sans-serif";
    ctx.fillStyle = it.color;
    ctx.textAlign = (it.align & 2) ? "center" : (it.align & 4) ? "right" : "left";
    ctx.textBaseline = (it.align & 8) ? "middle" : (it.align & 0x40) ? "top" :
                       (it.align & 0x20) ? "bottom" : "alphabetic";
    ctx.translate(v.x + it.x * v.s, v.y + (plot.h - it.y) * v.s);
    ctx.rotate(-it.angle * Math.PI / 180);
    ctx.fillText(it.text, 0, 0);
    ctx.restore();
  }

  // As the window draws it: max(1, round(width x scale)) pixels, at most 64;
  // an odd width centred on the pixels' middles, so whole plot points give
  // whole pixels.
  function drawLine(it, v) {
    const p = it.pts;
    if (p.length < 4) return;
    const px = Math.max(1, Math.round(Math.min(it.width * v.s, 64)));
    const half = (px % 2) / 2;
    ctx.save();
    ctx.strokeStyle = it.color;
    ctx.lineWidth = px;
    ctx.lineJoin = "round";
    ctx.beginPath();
    for (let i = 0; i + 1 < p.length; i += 2) {
      const x = v.x + p[i] * v.s + half, y = v.y + (plot.h - p[i + 1]) * v.s + half;
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
    ctx.stroke();
    ctx.restore();
  }

  function draw() {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = bar;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!plot) return;
    const v = letterbox(canvas.width, canvas.height, plot.w, plot.h);
    const w = Math.ceil(v.w), h = Math.ceil(v.h);
    ctx.save();
    ctx.beginPath();
    ctx.rect(v.x, v.y, w, h);
    ctx.clip();
    ctx.fillStyle = "#fff";
    ctx.fillRect(v.x, v.y, w, h);
    ctx.imageSmoothingEnabled = false;
    if (frame) {
      for (const it of frame.items) {
        if (it.k === "image") {
          ctx.drawImage(it.canvas, v.x + it.l * v.s, v.y + (plot.h - it.t) * v.s,
                        (it.r - it.l) * v.s, (it.t - it.b) * v.s);
        } else if (it.k === "line") {
          drawLine(it, v);
        } else {
          drawLabel(it, v);
        }
      }
    }
    ctx.restore();
  }

  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const W = Math.max(1, Math.round(window.innerWidth * dpr));
    const H = Math.max(1, Math.round(window.innerHeight * dpr));
    if (canvas.width !== W || canvas.height !== H) {
      canvas.width = W;
      canvas.height = H;
    }
    canvas.style.width = window.innerWidth + "px";
    canvas.style.height = window.innerHeight + "px";
    draw();
  }

  // Gray p becomes (p, p, p); the canvas is reused while the size holds.
  function drawable(slot, it, bytes) {
    let s = scratch[slot];
    if (!s || s.canvas.width !== it.w || s.canvas.height !== it.h) {
      const c = document.createElement("canvas");
      c.width = it.w;
      c.height = it.h;
      const image = new ImageData(it.w, it.h);
      s = scratch[slot] = { canvas: c, image: image, words: new Uint32Array(image.data.buffer),
                            ctx: c.getContext("2d") };
    }
    const out = s.words, n = it.w * it.h;
    // ImageData is R, G, B, A in memory: little-endian words hold A B G R.
    if (it.ch === 1) {
      for (let i = 0; i < n; ++i) { const p = bytes[i]; out[i] = 0xff000000 | (p << 16) | (p << 8) | p; }
    } else {
      for (let i = 0, j = 0; i < n; ++i, j += 3) {
        out[i] = 0xff000000 | (bytes[j + 2] << 16) | (bytes[j + 1] << 8) | bytes[j];
      }
    }
    s.ctx.putImageData(s.image, 0, 0);
    return s.canvas;
  }

  function takeFrame(buffer, socket) {
    const head = new DataView(buffer).getUint32(0, true);
    const f = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, head)));
    let slot = 0;
    for (const it of f.items) {
      if (it.k !== "image") continue;
      it.canvas = drawable(slot++, it, new Uint8Array(buffer, 4 + head + it.at, it.w * it.h * it.ch));
    }
    frame = f;
    draw();
    window.viewer.labels = f.items.filter(function (it) { return it.k === "label"; })
                                  .map(function (it) { return it.text; });
    window.viewer.frames += 1;
    socket.send("a " + f.seq);
  }

  function take(m) {
    if (m.t === "plot") {
      plot = { w: m.w, h: m.h };
      setState("live", "");
      draw();
    } else if (m.t === "title") {
      document.title = m.text;
    } else if (m.t === "closed") {
      plot = null;
      frame = null;
      draw();
    } else if (m.t === "taken") {
      setState("taken", "Another page took over the viewer.");
    } else if (m.t === "end") {
      setState("ended", "The viewer has ended.");
    }
  }

  function devicePoint(e) {
    return [Math.floor((e.clientX + 0.5) * canvas.width / window.innerWidth),
            Math.floor((e.clientY + 0.5) * canvas.height / window.innerHeight)];
  }

  const socket = new WebSocket("ws://" + location.host + "/socket?token=" + encodeURIComponent(token));
  socket.binaryType = "arraybuffer";
  socket.onopen = function () { setState("waiting", "Waiting for the viewer's plot..."); };
  socket.onmessage = function (e) {
    if (typeof e.data === "string") take(JSON.parse(e.data)); else takeFrame(e.data, socket);
  };
  socket.onclose = function () {
    const s = document.body.dataset.state;
    if (s !== "taken" && s !== "ended") setState("lost", "The connection to the viewer was lost.");
  };
  function send(text) { if (socket.readyState === WebSocket.OPEN) socket.send(text); }

  canvas.addEventListener("mousemove", function (e) { pointer = devicePoint(e); });
  canvas.addEventListener("mousedown", function (e) {
    e.preventDefault();
    if (e.button > 2) return;
    pointer = devicePoint(e);
    if (held === 0) held = e.button + 1;
    send("p " + canvas.width + " " + canvas.height + " " + pointer[0] + " " + pointer[1] + " " +
         (e.button + 1));
  });
  // A drag's moves and its release, which the server reports only when the
  // viewer asked for them: the moves at most one an animation frame (the
  // newest), so a fast drag sends no flood; the release from anywhere, so a
  // drag let go beyond the canvas still ends.
  function sendMove() {
    moveFrame = 0;
    if (held === 0 || moved === null) return;
    send("m " + canvas.width + " " + canvas.height + " " + moved[0] + " " + moved[1] + " " + held);
    moved = null;
  }
  window.addEventListener("mousemove", function (e) {
    if (held === 0) return;
    moved = devicePoint(e);
    if (moveFrame === 0) moveFrame = requestAnimationFrame(sendMove);
  });
  window.addEventListener("mouseup", function (e) {
    if (held === 0 || e.button + 1 !== held) return;
    // The release says where the drag ended: a move still waiting adds nothing.
    if (moveFrame !== 0) cancelAnimationFrame(moveFrame);
    moveFrame = 0;
    moved = null;
    const at = devicePoint(e);
    send("r " + canvas.width + " " + canvas.height + " " + at[0] + " " + at[1] + " " + held);
    held = 0;
  });
  canvas.addEventListener("contextmenu", function (e) { e.preventDefault(); });
  // Keys without text go by their names; the server reports them only when
  // the viewer asked for them.
  window.addEventListener("keydown", function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const where = canvas.width + " " + canvas.height + " " + pointer[0] + " " + pointer[1] + " ";
    if (specialKeys.has(e.key)) {
      e.preventDefault();
      const shifted = e.shiftKey && e.key.startsWith("Arrow");
      send("s " + where + (shifted ? "Shift+" : "") + e.key);
      return;
    }
    if (Array.from(e.key).length !== 1) return;
    e.preventDefault();
    send("k " + where + e.key);
  });
  // At most one turn an event, so a mouse's notch (some 50 to 120 pixels,
  // or a line or a page, by browser) is one turn; a touchpad's small steps
  // add up to turns, one each 40 pixels.
  canvas.addEventListener("wheel", function (e) {
    if (e.ctrlKey) return;  // the browser's own zoom
    e.preventDefault();
    const unit = e.deltaMode === 0 ? 40 : 1;
    if ((wheel < 0) !== (e.deltaY < 0)) wheel = 0;
    wheel += e.deltaY / unit;
    if (Math.abs(wheel) < 1) return;
    const button = wheel < 0 ? 4 : 5;  // up, away from the user: 4
    wheel = 0;
    pointer = devicePoint(e);
    send("w " + canvas.width + " " + canvas.height + " " + pointer[0] + " " + pointer[1] + " " +
         button);
  }, { passive: false });
  window.addEventListener("resize", fit);
  fit();
})();
</script>
</body>
</html>
)PAGE";

// Works on its own copy of text from left to right, and returns it unchanged when from is not
// found. from must not be empty: an empty string is found at every position and the loop would not
// end. The search goes on behind the inserted text, so a to that contains from is not expanded
// again: replacing a by aa in bab finds it at 1, gives baab, searches on from 3 and stops.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The next start is at most the new length, and find from the very end returns npos, so a match
  // at the end of text needs no special case. With an empty to the search resumes at the join and
  // does not look back over it: removing ab from aabb leaves ab.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    // The length may change here, which is why the next start is counted with the size of to, not
    // of from. The marker has 7 characters, so a nonce of 22 would make the text grow by 15 at
    // each place.
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// The marker stands in the style and the script element, and both get the nonce. Nothing else is
// filled in: the script takes host and token from its own location. A frame that comes before the
// plot's size is kept and acknowledged, and shows once the size arrives. Letterbox example: a
// canvas of 1000 x 700 and a plot of 400 x 300 give scales 2.5 and 2.33, floored to 2, so the plot
// covers 800 x 600 at offset (100, 50); plot point (10, 20), y counted upwards, lands on pixel
// (120, 610).
std::string pageHtml(const std::string& nonce) { return replaceAll(kPage, "@NONCE@", nonce); }

// The value belongs in a response header, since browsers ignore frame-ancestors in a meta element.
// host must be what the browser has in its address bar, with the port unless it is the default
// one, because the script connects to location.host. For a page opened as box:8080, host must be
// box:8080; another name for the same machine would make the browser refuse the socket, and no
// plot would appear. The source names no path, so /socket and its query are covered.
std::string pagePolicy(const std::string& nonce, const std::string& host) {
  // default-src 'none' shuts the kinds of load not opened again here, so a page that is to fetch a
  // font or an image needs a directive for it. base-uri, form-action and frame-ancestors do not
  // fall back to default-src and so are spelled out. The nonce covers the inline script and style
  // elements, but not style attributes or event handlers in the markup; the script sets
  // canvas.style properties instead, which the policy does not restrict.
  return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
         "'; connect-src ws://" + host +
         "; img-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

// Forwards without a script: a refresh after 0 seconds, and a link for a browser that does not
// follow it. url has to be absolute if the page is opened from a file, where a relative one would
// resolve against the file's folder. It must carry the query too, as the plot page reads its token
// from there. The no-referrer line keeps this page's own address from being sent along when the
// browser moves on.
std::string addressPage(const std::string& url) {
  // url goes in three times, as the refresh target, the link and the link's visible text, so the
  // address can also be copied by hand.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         url +
         "\">\n<title>yuv-viewer</title>\n</head>\n<body>\n<p>Going to the viewer's page: <a "
         "href=\"" +
         url + "\">" + url + "</a></p>\n</body>\n</html>\n";
}

}  // namespace web
}  // namespace aqt
