// Plays a packaged world in headless Chromium through the DevTools protocol and
// checks it against the desktop engine's frames of the same steps.
//
//   node browser_test.mjs URL SCENARIO NATIVE_DIR OUT_DIR
//
// URL: the packaged world's index.html, served on 127.0.0.1. SCENARIO: the
// steps (see scenario.json), played here as the desktop frames were made.
// NATIVE_DIR: <shot>.png for each "shot" step, from the desktop engine.
// OUT_DIR: where the browser's frames and the console are written.
// Prints one line per check and "N passed, N failed"; exits 1 on any failure.

import fs from 'node:fs';
import path from 'node:path';

import {checks, followConsole, launch, openPage} from './chromium.mjs';

const [url, scenarioFile, nativeDir, outDir] = process.argv.slice(2);
if (!outDir) {
    console.error('usage: node browser_test.mjs URL SCENARIO NATIVE_DIR OUT_DIR');
    process.exit(2);
}
const scenario = JSON.parse(fs.readFileSync(scenarioFile, 'utf8'));
fs.mkdirSync(outDir, {recursive: true});
const minPsnr = 35;

const {check, finish} = checks();

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const browser = await launch();
let page;
const lines = [];      // console lines, in order
const problems = [];   // console errors, exceptions, failed requests
try {
    page = await openPage(browser.port);
    const {evaluate, waitFor} = page;
    const {Page, Runtime, Log, Input, Emulation} = page.client;
    followConsole(page.client, lines, problems, {log: true});
    await Promise.all([Page.enable(), Runtime.enable(), Log.enable()]);

    const frames = () => evaluate('Module.tarnwickFrames || 0');
    // Lets the engine run a few frames so that what was sent is on the canvas.
    const settle = async () => {
        const now = await frames();
        await waitFor(`(Module.tarnwickFrames || 0) >= ${now + 3}`, 10000, 'frames');
    };

    const started = Date.now();
    await Page.navigate({url});
    await waitFor('typeof Module === "object" && Module.tarnwickFirstFrame !== undefined', 60000, 'the first frame');
    const size = await evaluate('[Module.canvas.width, Module.canvas.height]');
    // The page at the window's size, so that the canvas is shown pixel for pixel.
    await Emulation.setDeviceMetricsOverride({width: size[0], height: size[1], deviceScaleFactor: 1, mobile: false});
    check(true, `first frame after ${Date.now() - started} ms (canvas ${size[0]}x${size[1]})`);

    let x = 0;
    let y = 0;
    const mouse = (type, button = 'none', clickCount = 0) =>
        Input.dispatchMouseEvent({type, x, y, button, clickCount, buttons: button === 'none' ? 0 : (button === 'left' ? 1 : 2)});
    // An expected line is looked for after the one the last expectation
    // found, so that a room entered a second time is seen anew.
    let expectedUpTo = 0;
    const found = (text) => lines.findIndex((l, i) => i >= expectedUpTo && l.includes(text));
    const seen = (text) => found(text) >= 0;

    for (const step of scenario) {
        if (step.move) {
            [x, y] = step.move;
            await mouse('mouseMoved');
            await settle();
        } else if (step.click) {
            [x, y] = step.click;
            const button = step.button || 'left';
            await mouse('mouseMoved');
            await settle();
            await mouse('mousePressed', button, 1);
            await settle();
            await mouse('mouseReleased', button, 1);
            await settle();
        } else if (step.key) {
            // A letter key as a keyboard gives it: its code and key code.
            const letter = step.key;
            const keyCode = letter.toUpperCase().charCodeAt(0);
            const event = {key: letter, code: 'Key' + letter.toUpperCase(),
                           windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode};
            await Input.dispatchKeyEvent({type: 'keyDown', text: letter, ...event});
            await settle();
            await Input.dispatchKeyEvent({type: 'keyUp', ...event});
            await settle();
        } else if (step.tap || step.press) {
            // A finger, through Chromium's touch emulation: a short touch
            // (a tap) or one held for 0.8 s (a long press) that does not
            // move, judged where it lands. Its place is given in window
            // pixels, and found on the canvas wherever the page shows it.
            const [wx, wy] = step.tap || step.press;
            const [tx, ty] = await evaluate(`(() => {
                const r = Module.canvas.getBoundingClientRect();
                return [r.left + (${wx} + 0.5) * r.width / Module.canvas.width,
                        r.top + (${wy} + 0.5) * r.height / Module.canvas.height];
            })()`);
            await Emulation.setTouchEmulationEnabled({enabled: true, maxTouchPoints: 1});
            await Input.dispatchTouchEvent({type: 'touchStart', touchPoints: [{x: tx, y: ty}]});
            await settle();
            if (step.press) {
                await sleep(800);
                await settle();
            }
            await Input.dispatchTouchEvent({type: 'touchEnd', touchPoints: []});
            await settle();
        } else if (step.phone) {
            // A phone held upright, for the steps after it.
            const [pw, ph] = step.phone;
            await Emulation.setDeviceMetricsOverride({width: pw, height: ph, deviceScaleFactor: 1, mobile: true});
            await settle();
            check(true, `a ${pw}x${ph} phone page`);
        } else if (step.portrait) {
            // A phone held upright: the text box's text shows under the
            // picture, in letters at least as large as the browser's default.
            const [pw, ph] = step.portrait;
            await Emulation.setDeviceMetricsOverride({width: pw, height: ph, deviceScaleFactor: 1, mobile: true});
            await settle();
            const got = await evaluate(`(() => {
                const panel = document.getElementById("text");
                const probe = document.createElement("div");
                probe.style.font = "1rem sans-serif";
                document.body.appendChild(probe);
                const base = parseFloat(getComputedStyle(probe).fontSize);
                probe.remove();
                const r = panel.getBoundingClientRect();
                const c = Module.canvas.getBoundingClientRect();
                return {text: panel.textContent, size: parseFloat(getComputedStyle(panel).fontSize),
                        base, shown: r.height > 0 && r.top >= c.bottom - 1, canvas: c.width};
            })()`);
            check(got.shown && got.text.includes(step.text) && got.size >= got.base,
                `portrait ${pw}x${ph}: the text under the picture (${got.canvas}px wide) at ` +
                `${got.size}px, the default being ${got.base}px`);
            await Emulation.setDeviceMetricsOverride({width: size[0], height: size[1], deviceScaleFactor: 1, mobile: false});
            await settle();
        } else if (step.unseen) {
            // Something did not happen: a few more frames, and still no line.
            await settle();
            check(!seen(step.unseen), `${step.what}: no console line ${step.unseen}`);
        } else if (step.live) {
            // The live region screen readers announce holds the text.
            const has = `(document.getElementById("live") || {}).textContent || ""`;
            const end = Date.now() + 15000;
            let text = '';
            while (Date.now() < end && !(text = await evaluate(has)).includes(step.live)) {
                await sleep(50);
            }
            check(text.includes(step.live), `live region: ${step.live} (it holds "${text.slice(0, 60)}")`);
        } else if (step.sound) {
            // The page's sound: before the player's first click the browser
            // holds it back and the page says so; after it, the ambience is
            // heard (the loudest sample SDL's audio node puts out, watched
            // for up to 3 s).
            const state = `(() => {
                const context = (Module.SDL2 || {}).audioContext;
                const note = document.getElementById('sound-note');
                return {context: context ? context.state : 'none', note: !!note && !note.hidden};
            })()`;
            if (step.sound === 'waiting') {
                await waitFor(`(${state}).context !== 'none'`, 10000, 'the audio device');
                const got = await evaluate(state);
                check(got.context === 'suspended' && got.note,
                    `before the first click the sound waits, and the page says so (${got.context}, note ${got.note ? 'shown' : 'hidden'})`);
            } else {
                await evaluate(`(() => {
                    const node = Module.SDL2.audio.scriptProcessorNode;
                    const mix = node.onaudioprocess;
                    window.tarnwickPeak = 0;
                    node.onaudioprocess = (e) => {
                        mix(e);
                        for (let c = 0; c < e.outputBuffer.numberOfChannels; ++c) {
                            for (const v of e.outputBuffer.getChannelData(c)) {
                                window.tarnwickPeak = Math.max(window.tarnwickPeak, Math.abs(v));
                            }
                        }
                    };
                })()`);
                const end = Date.now() + 3000;
                while (Date.now() < end && await evaluate('window.tarnwickPeak') < 0.01) {
                    await sleep(50);
                }
                const got = await evaluate(state);
                const peak = await evaluate('window.tarnwickPeak');
                check(got.context === 'running' && !got.note && peak >= 0.01,
                    `after the first click the ambience plays (${got.context}, note ${got.note ? 'shown' : 'hidden'}, peak ${peak.toFixed(3)})`);
            }
        } else if (step.reload) {
            // The player comes back: the page loaded again, from the
            // browser's storage (window.tarnwickOldPage marks the old page),
            // once the save is written there.
            await waitFor('!Module.tarnwickSaving || !Module.tarnwickSaving()', 10000,
                'the save written to the storage');
            await evaluate('window.tarnwickOldPage = true');
            await Page.reload({ignoreCache: true});
            await waitFor('!window.tarnwickOldPage && typeof Module === "object" && ' +
                'Module.tarnwickFirstFrame !== undefined', 60000, 'the first frame after the reload');
            check(true, 'the page loaded again');
        } else if (step.expect) {
            const end = Date.now() + 15000;
            while (Date.now() < end && !seen(step.expect)) {
                await sleep(50);
            }
            const ok = seen(step.expect);
            check(ok, `console line: ${step.expect}`);
            if (ok) {
                expectedUpTo = found(step.expect) + 1;
                await settle();
            }
        } else if (step.shot) {
            await settle();
            const dataUrl = await evaluate('Module.canvas.toDataURL("image/png")');
            const file = path.join(outDir, step.shot + '.png');
            fs.writeFileSync(file, Buffer.from(dataUrl.split(',')[1], 'base64'));
            const native = 'data:image/png;base64,' +
                fs.readFileSync(path.join(nativeDir, step.shot + '.png')).toString('base64');
            // PSNR over the frame, and over the step's region when it names
            // one (the text box, where a few wrong glyphs weigh more).
            const areas = [null].concat(step.region ? [step.region] : []);
            for (const region of areas) {
                const result = await evaluate(`(async () => {
                    const img = new Image();
                    img.src = ${JSON.stringify(native)};
                    await img.decode();
                    const c = document.createElement('canvas');
                    c.width = Module.canvas.width;
                    c.height = Module.canvas.height;
                    const g = c.getContext('2d');
                    if (img.width !== c.width || img.height !== c.height) {
                        return {error: 'the desktop frame is ' + img.width + 'x' + img.height};
                    }
                    g.drawImage(img, 0, 0);
                    const r = ${JSON.stringify(region)} || [0, 0, c.width, c.height];
                    const a = g.getImageData(r[0], r[1], r[2], r[3]).data;
                    g.drawImage(Module.canvas, 0, 0);
                    const b = g.getImageData(r[0], r[1], r[2], r[3]).data;
                    let sum = 0;
                    let n = 0;
                    for (let i = 0; i < a.length; i += 4) {
                        for (let k = 0; k < 3; k++) {
                            const d = a[i + k] - b[i + k];
                            sum += d * d;
                            n++;
                        }
                    }
                    return {mse: sum / n};
                })()`);
                const where = region ? ` over [${region}]` : '';
                if (result.error) {
                    check(false, `${step.shot}: ${result.error}`);
                    continue;
                }
                const db = result.mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / result.mse);
                check(db >= minPsnr, `${step.shot}: PSNR against the desktop frame${where} ` +
                    `${db === Infinity ? 'inf' : db.toFixed(1)} dB (at least ${minPsnr})`);
            }
        } else if (step.differs) {
            // The canvas now differs from an earlier shot inside a region:
            // something was drawn there (a text box opened, a room changed).
            const before = 'data:image/png;base64,' +
                fs.readFileSync(path.join(outDir, step.differs + '.png')).toString('base64');
            const r = step.region;
            const changed = await evaluate(`(async () => {
                const img = new Image();
                img.src = ${JSON.stringify(before)};
                await img.decode();
                const c = document.createElement('canvas');
                c.width = Module.canvas.width;
                c.height = Module.canvas.height;
                const g = c.getContext('2d');
                g.drawImage(img, 0, 0);
                const a = g.getImageData(${r[0]}, ${r[1]}, ${r[2]}, ${r[3]}).data;
                g.drawImage(Module.canvas, 0, 0);
                const b = g.getImageData(${r[0]}, ${r[1]}, ${r[2]}, ${r[3]}).data;
                // Pixels of which a colour channel moved by more than 24.
                let n = 0;
                for (let i = 0; i < a.length; i += 4) {
                    if (Math.abs(a[i] - b[i]) > 24 || Math.abs(a[i + 1] - b[i + 1]) > 24 ||
                        Math.abs(a[i + 2] - b[i + 2]) > 24) {
                        n++;
                    }
                }
                return n / (a.length / 4);
            })()`);
            check(changed > (step.share || 0.01), `${step.what || 'canvas changed'} (${(changed * 100).toFixed(1)}% of [${r}] changed since ${step.differs})`);
        }
    }
    fs.writeFileSync(path.join(outDir, 'console.txt'), lines.join('\n') + '\n');
    check(problems.length === 0, 'no error in the console' + (problems.length ? ':\n  ' + problems.join('\n  ') : ''));
} catch (e) {
    check(false, String(e && e.stack || e));
    fs.writeFileSync(path.join(outDir, 'console.txt'), lines.join('\n') + '\n');
} finally {
    if (page) {
        await page.close();
    }
    await browser.close();
}
finish();
