// Saved games in a page: plays the small state world of tests/data/save_world
// (packaged for the web) in headless Chromium, walks into the cellar, reloads
// the page and checks that the game resumes there, from the browser's storage.
//
//   node saves_test.mjs URL
//
// Prints one line per check and "N passed, N failed"; exits 1 on any failure.

import {checks, followConsole, launch, openPage} from './chromium.mjs';

const [url] = process.argv.slice(2);
if (!url) {
    console.error('usage: node saves_test.mjs URL');
    process.exit(2);
}

const {check, failed, finish} = checks('saves: ');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const browser = await launch();
let page;
const lines = [];
const problems = [];
try {
    page = await openPage(browser.port);
    const {evaluate, waitFor} = page;
    const {Page, Runtime, Input, Emulation} = page.client;
    followConsole(page.client, lines, problems);
    await Promise.all([Page.enable(), Runtime.enable()]);
    const seen = async (text, ms = 15000) => {
        const end = Date.now() + ms;
        while (Date.now() < end) {
            if (lines.some((l) => l.includes(text))) {
                return true;
            }
            await sleep(50);
        }
        return false;
    };
    const frames = () => evaluate('Module.tarnwickFrames || 0');
    const settle = async () => {
        const now = await frames();
        await waitFor(`(Module.tarnwickFrames || 0) >= ${now + 3}`, 10000, 'frames');
    };
    const start = async () => {
        // (window.tarnwickOldPage marks the page before a reload.)
        await waitFor('!window.tarnwickOldPage && typeof Module === "object" && ' +
            'Module.tarnwickFirstFrame !== undefined && Module.canvas !== undefined', 60000,
            'the first frame');
        const size = await evaluate('[Module.canvas.width, Module.canvas.height]');
        await Emulation.setDeviceMetricsOverride({width: size[0], height: size[1], deviceScaleFactor: 1, mobile: false});
    };

    await Page.navigate({url});
    await start();
    check(!(await seen('Resuming the saved game', 500)), 'a first visit starts anew');
    // Into the cellar through the left edge (window 320x240).
    const at = {x: 15, y: 120};
    await Input.dispatchMouseEvent({type: 'mouseMoved', ...at, button: 'none', buttons: 0});
    await settle();
    await Input.dispatchMouseEvent({type: 'mousePressed', ...at, button: 'left', buttons: 1, clickCount: 1});
    await settle();
    await Input.dispatchMouseEvent({type: 'mouseReleased', ...at, button: 'left', buttons: 0, clickCount: 1});
    check(await seen('Finished loading room: cellar.json'), 'walked into the cellar');
    await settle();
    // The save is in the browser's storage once the page's write is done.
    await waitFor('!Module.tarnwickSaving()', 10000, 'the save written to the storage');

    lines.length = 0;
    await evaluate('window.tarnwickOldPage = true');
    await Page.reload({ignoreCache: true});
    await start();
    check(await seen('[Saves#info] Resuming the saved game /saves/save.json in cellar.json'),
        'the reloaded page resumes in the cellar');
    check(await seen('Finished loading room: cellar.json'), 'the cellar is entered');
    if (failed() > 0) {
        console.log('--- console after the reload:\n' + lines.join('\n'));
    }
    check(problems.length === 0, 'no error in the console' + (problems.length ? ':\n  ' + problems.join('\n  ') : ''));
} catch (e) {
    check(false, String(e && e.stack || e));
    console.log(lines.join('\n'));
} finally {
    if (page) {
        await page.close();
    }
    await browser.close();
}
finish();
