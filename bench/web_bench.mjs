// The web build's numbers in headless Chromium: page load to first frame,
// what was downloaded by then, the time each room change took in the engine
// (from its "Loading room" line to its "Finished loading room" line: the
// descriptor read and the picture decoded and stretched, the files already
// fetched), and the time from a tap or a click to the frame that shows the
// room it leads to.
//
//   node web_bench.mjs URL RUNS [WALK] [PROFILE] [TAPS]
//
// Loads URL RUNS times, each in a fresh page with the browser's cache off,
// and prints one JSON object: {first_frame_ms: [...], text_frame_ms: [...]
// (the first frame drawn with the fonts in), wire_bytes: [...],
// raw_bytes: [...], room_ms: {room: ms}, click_ms: [...], tap_ms: [...],
// click_release_ms: [...], tap_release_ms: [...]}.
//
// PROFILE "desktop" (the default) is a 1024x768 page at full speed; "phone"
// is Chromium's phone emulation: a 390x844 page at 3 device pixels per CSS
// pixel with touch, the CPU slowed 4 times (Emulation.setCPUThrottlingRate),
// and a link of 10 Mbit/s each way with 40 ms round trips
// (Network.emulateNetworkConditions).
//
// WALK > 0 then clicks forward (the middle of the window) WALK times in the
// last page, each once the room before it is in. TAPS > 0 instead measures,
// in the last page, TAPS pairs of clicks and TAPS pairs of taps on the right
// edge (which goes from the sample world's first room to its fourth and
// back): a click is a press and a release of the mouse that already rests
// there; a tap is a first tap that only shows the exit and the second one,
// which acts. Each time is from the acting press (its event's timeStamp in
// the page) to the end of the first frame the engine draws after its
// "Finished loading room" line: the frame with the new room's picture; the
// same from the release is kept beside it (a tap acts when the finger
// lifts, a click when the button goes down).

import {launch, openPage} from './chromium.mjs';

const [url, runsText, walkText, profileText, tapsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const walk = Number(walkText || 0);
const phone = (profileText || 'desktop') === 'phone';
const taps = Number(tapsText || 0);
const browser = await launch();
const out = {first_frame_ms: [], text_frame_ms: [], wire_bytes: [], raw_bytes: [], room_ms: {}, click_ms: [], tap_ms: [],
             click_release_ms: [], tap_release_ms: []};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
try {
    for (let run = 0; run < runs; run++) {
        const page = await openPage(browser.port);
        const {Page, Network, Runtime, Input, Emulation} = page.client;
        // The engine's lines are read only for the walk: a page whose
        // console a debugger follows pays for every line sent to it, which
        // a player's browser does not.
        const lines = [];
        const walking = run === runs - 1 && walk > 0;
        if (walking) {
            Runtime.consoleAPICalled(({args}) => lines.push(args.map((a) => String(a.value)).join(' ')));
        }
        await Promise.all([Page.enable(), Network.enable(), walking ? Runtime.enable() : null]);
        await Network.setCacheDisabled({cacheDisabled: true});
        if (phone) {
            await Emulation.setDeviceMetricsOverride({width: 390, height: 844, deviceScaleFactor: 3, mobile: true});
            await Emulation.setTouchEmulationEnabled({enabled: true, maxTouchPoints: 5});
            await Emulation.setCPUThrottlingRate({rate: 4});
            await Network.emulateNetworkConditions({
                offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8,
            });
        } else {
            await Emulation.setDeviceMetricsOverride({width: 1024, height: 768, deviceScaleFactor: 1, mobile: false});
        }
        await Page.navigate({url});
        await page.waitFor('typeof Module === "object" && Module.tarnwickFirstFrame !== undefined', 120000, 'the first frame');
        const first = await page.evaluate('Module.tarnwickFirstFrame');
        out.first_frame_ms.push(Math.round(first));
        // The fonts come after the first frame's files: the first frame
        // that can show text (the save menu's hint, a text box) is later.
        await page.waitFor('Module.tarnwickTextFrame !== undefined', 120000, 'the fonts');
        out.text_frame_ms.push(Math.round(await page.evaluate('Module.tarnwickTextFrame')));
        // Bytes of every response that had ended by the first frame: as they
        // came over the link (headers and the body as sent, compressed or
        // not) and as the page got them (the body uncompressed).
        const [wire, raw] = await page.evaluate(`(() => {
            const t = Module.tarnwickFirstFrame;
            const nav = performance.getEntriesByType('navigation')[0];
            let wire = nav.transferSize;
            let raw = nav.decodedBodySize;
            for (const e of performance.getEntriesByType('resource')) {
                if (e.responseEnd <= t) {
                    wire += e.transferSize;
                    raw += e.decodedBodySize;
                }
            }
            return [wire, raw];
        })()`);
        out.wire_bytes.push(wire);
        out.raw_bytes.push(raw);
        if (walking) {
            const size = await page.evaluate('[Module.canvas.width, Module.canvas.height]');
            const x = Math.round(size[0] / 2);
            const y = Math.round(size[1] * 0.4);
            const finished = () => lines.filter((l) => l.includes('Finished loading room:')).length;
            for (let step = 0; step < walk; step++) {
                const before = finished();
                await Input.dispatchMouseEvent({type: 'mouseMoved', x, y});
                await page.waitFor(`Module.tarnwickFrames > ${await page.evaluate('Module.tarnwickFrames')} + 1`, 10000, 'frames');
                await Input.dispatchMouseEvent({type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1});
                await Input.dispatchMouseEvent({type: 'mouseReleased', x, y, button: 'left', buttons: 0, clickCount: 1});
                const end = Date.now() + 20000;
                while (finished() === before && Date.now() < end) {
                    await sleep(10);
                }
            }
            out.room_ms = roomTimes(lines);
        }
        if (run === runs - 1 && taps > 0) {
            await latencies(page, Input, out);
        }
        await page.close();
    }
} finally {
    await browser.close();
}
console.log(JSON.stringify(out));

// Clicks and taps on the right edge, each answered by a room change.
async function latencies(page, Input, out) {
    // The page notes, by its own clock, each press as the page received
    // it, each "Finished loading room" line and the end of each frame.
    await page.evaluate(`(() => {
        const b = window.benchTimes = {presses: [], releases: [], finished: [], frames: []};
        addEventListener('mousedown', (e) => b.presses.push(e.timeStamp), true);
        addEventListener('touchstart', (e) => b.presses.push(e.timeStamp), true);
        addEventListener('mouseup', (e) => b.releases.push(e.timeStamp), true);
        addEventListener('touchend', (e) => b.releases.push(e.timeStamp), true);
        const log = console.log;
        console.log = function (...args) {
            if (String(args[0]).includes('Finished loading room:')) {
                b.finished.push(performance.now());
            }
            return log.apply(this, args);
        };
        const frame = Module.tarnwickFrame;
        Module.tarnwickFrame = () => {
            frame();
            b.frames.push(performance.now());
        };
        return true;
    })()`);
    // The right edge, in window pixels, where the page shows it.
    const [x, y] = await page.evaluate(`(() => {
        const r = Module.canvas.getBoundingClientRect();
        return [r.left + 1000.5 * r.width / Module.canvas.width, r.top + 384.5 * r.height / Module.canvas.height];
    })()`);
    const frames = () => page.evaluate('Module.tarnwickFrames');
    const settle = async (n) => {
        const now = await frames();
        await page.waitFor(`Module.tarnwickFrames >= ${now + n}`, 20000, 'frames');
    };
    const mouse = (type, buttons) => Input.dispatchMouseEvent({
        type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', buttons, clickCount: type === 'mouseMoved' ? 0 : 1,
    });
    const touch = async () => {
        await Input.dispatchTouchEvent({type: 'touchStart', touchPoints: [{x, y}]});
        await Input.dispatchTouchEvent({type: 'touchEnd', touchPoints: []});
    };
    // One room change: the acting press, then its time.
    const measure = async (how) => {
        await settle(3);
        if (how === 'tap') {
            await touch();  // shows the exit only
            await settle(3);
        } else {
            await mouse('mouseMoved', 0);
            await settle(3);
        }
        const before = await page.evaluate(
            '[benchTimes.presses.length, benchTimes.finished.length, benchTimes.releases.length]');
        if (how === 'tap') {
            await touch();
        } else {
            await mouse('mousePressed', 1);
            await mouse('mouseReleased', 0);
        }
        await page.waitFor(`benchTimes.finished.length > ${before[1]} &&
            benchTimes.frames.some((t) => t > benchTimes.finished[${before[1]}])`, 20000, 'the room change');
        return page.evaluate(`(() => {
            const b = benchTimes;
            const done = b.finished[${before[1]}];
            const shown = b.frames.find((t) => t > done);
            return [shown - b.presses[${before[0]}], shown - b.releases[${before[2]}]];
        })()`);
    };
    // Both rooms fetched and their pictures decoded once before any is timed.
    await measure('click');
    await measure('click');
    for (let i = 0; i < taps; i++) {
        for (const how of ['click', 'click', 'tap', 'tap']) {
            const [fromPress, fromRelease] = await measure(how);
            out[how + '_ms'].push(Math.round(fromPress * 10) / 10);
            out[how + '_release_ms'].push(Math.round(fromRelease * 10) / 10);
        }
    }
}

// Milliseconds between "Loading room: X" and "Finished loading room: X", by
// the timestamps the engine's log lines start with.
export function roomTimes(lines) {
    const at = (line) => {
        // 2026-12-15T16:22:33.123456+0 [Room#info] ...
        const m = /^\d{4}-\d\d-\d\dT(\d\d):(\d\d):(\d\d)(?:\.(\d+))?/.exec(line);
        if (!m) {
            return null;
        }
        const frac = m[4] ? Number('0.' + m[4]) : 0;
        return ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3]) + frac) * 1000;
    };
    const started = {};
    const times = {};
    for (const line of lines) {
        let m = /Loading room: (\S+)/.exec(line);
        if (m) {
            started[m[1]] = at(line);
            continue;
        }
        m = /Finished loading room: (\S+)/.exec(line);
        if (m && started[m[1]] !== undefined && at(line) !== null) {
            times[m[1]] = Math.round((at(line) - started[m[1]]) * 10) / 10;
        }
    }
    return times;
}
