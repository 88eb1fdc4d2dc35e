// The web build's numbers in headless Chromium: page load to first frame,
// what was downloaded by then, and the time each room change took in the
// engine (from its "Loading room" line to its "Finished loading room" line:
// the descriptor read and the picture decoded and stretched, the files
// already fetched).
//
//   node web_bench.mjs URL RUNS [WALK]
//
// Loads URL RUNS times, each in a fresh page with the browser's cache off,
// and prints one JSON object: {first_frame_ms: [...], first_bytes: [...],
// room_ms: {room: ms}}. WALK > 0 then clicks forward (the middle of the
// window) WALK times in the last page, each once the room before it is in.

import {launch, openPage} from './chromium.mjs';

const [url, runsText, walkText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const walk = Number(walkText || 0);
const browser = await launch();
const out = {first_frame_ms: [], first_bytes: [], room_ms: {}};
try {
    for (let run = 0; run < runs; run++) {
        const page = await openPage(browser.port);
        const {Page, Network, Runtime, Input, Emulation} = page.client;
        const lines = [];
        Runtime.consoleAPICalled(({args}) => lines.push(args.map((a) => String(a.value)).join(' ')));
        await Promise.all([Page.enable(), Network.enable(), Runtime.enable()]);
        await Network.setCacheDisabled({cacheDisabled: true});
        await Emulation.setDeviceMetricsOverride({width: 1024, height: 768, deviceScaleFactor: 1, mobile: false});
        await Page.navigate({url});
        await page.waitFor('typeof Module === "object" && Module.tarnwickFirstFrame !== undefined', 120000, 'the first frame');
        const first = await page.evaluate('Module.tarnwickFirstFrame');
        out.first_frame_ms.push(Math.round(first));
        // Bytes of every response that had ended by the first frame.
        out.first_bytes.push(await page.evaluate(`(() => {
            const t = Module.tarnwickFirstFrame;
            let bytes = performance.getEntriesByType('navigation')[0].encodedBodySize;
            for (const e of performance.getEntriesByType('resource')) {
                if (e.responseEnd <= t) {
                    bytes += e.encodedBodySize;
                }
            }
            return bytes;
        })()`));
        if (run === runs - 1 && walk > 0) {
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
                    await new Promise((r) => setTimeout(r, 10));
                }
            }
            out.room_ms = roomTimes(lines);
        }
        await page.close();
    }
} finally {
    await browser.close();
}
console.log(JSON.stringify(out));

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
