// Headless Chromium (Debian's) for the web build's test and benchmark, with
// nothing that reaches outside this machine, driven through the DevTools
// protocol.

import CDP from 'chrome-remote-interface';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export async function launch() {
    const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-chromium-'));
    const args = [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--disable-default-apps', '--disable-extensions', '--mute-audio',
        '--user-data-dir=' + profile, '--remote-debugging-port=0', '--window-size=1280,1024',
        'about:blank',
    ];
    // A process group of its own, so that its helper processes (renderer,
    // zygote, crash handler) end with it.
    const child = spawn(chromium, args, {stdio: ['ignore', 'ignore', 'pipe'], detached: true});
    const port = await new Promise((resolve, reject) => {
        let text = '';
        const timer = setTimeout(() => reject(new Error('Chromium did not start:\n' + text)), 30000);
        child.stderr.on('data', (chunk) => {
            text += chunk;
            const m = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(text);
            if (m) {
                clearTimeout(timer);
                resolve(Number(m[1]));
            }
        });
        child.on('exit', (code) => reject(new Error('Chromium ended (' + code + '):\n' + text)));
    });
    const close = async () => {
        if (child.exitCode === null) {
            const ended = new Promise((r) => child.once('exit', r));
            process.kill(-child.pid, 'SIGTERM');
            await ended;
        }
        try {
            process.kill(-child.pid, 'SIGKILL');
        } catch (e) {
            // the whole group has ended
        }
        // A helper may still be writing to the profile for a moment.
        fs.rmSync(profile, {recursive: true, force: true, maxRetries: 20, retryDelay: 100});
    };
    return {port, close};
}

// A new page of the browser, connected, with helpers.
export async function openPage(port) {
    const target = await CDP.New({port});
    const client = await CDP({port, target});
    const {Runtime} = client;
    const evaluate = async (expression) => {
        const r = await Runtime.evaluate({expression, awaitPromise: true, returnByValue: true});
        if (r.exceptionDetails) {
            throw new Error(expression.slice(0, 80) + ': ' +
                (r.exceptionDetails.exception?.description || r.exceptionDetails.text));
        }
        return r.result.value;
    };
    const waitFor = async (expression, ms, what) => {
        const end = Date.now() + ms;
        while (Date.now() < end) {
            try {
                if (await evaluate(expression)) {
                    return;
                }
            } catch (e) {
                // A page being loaded again answers nothing for a moment:
                // the question is asked again of the new page.
                if (!/navigated or closed|context was destroyed|Cannot find context/.test(String(e.message))) {
                    throw e;
                }
            }
            await new Promise((r) => setTimeout(r, 20));
        }
        throw new Error('timed out waiting for ' + what);
    };
    const close = async () => {
        await client.close().catch(() => {});
        await CDP.Close({port, id: target.id}).catch(() => {});
    };
    return {client, evaluate, waitFor, close};
}

// A test's checks: check(ok, what) prints a PASS or FAIL line (with prefix
// before what) and counts it; finish() prints "N passed, N failed" and ends
// the process, with status 1 on any failure.
export function checks(prefix = '') {
    let passed = 0;
    let failed = 0;
    return {
        check(ok, what) {
            if (ok) {
                passed++;
                console.log('PASS ' + prefix + what);
            } else {
                failed++;
                console.log('FAIL ' + prefix + what);
            }
        },
        failed: () => failed,
        finish() {
            console.log(`${passed} passed, ${failed} failed`);
            process.exit(failed === 0 ? 0 : 1);
        },
    };
}

// Follows a page's console: its lines go into lines, in order, and what went
// wrong there into problems (console errors, exceptions, and with log also
// the browser's own errors, such as failed requests). Runtime (and Log) are
// enabled by the caller.
export function followConsole(client, lines, problems, {log = false} = {}) {
    client.Runtime.consoleAPICalled(({type, args}) => {
        const text = args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
        lines.push(text);
        if (type === 'error' || type === 'assert') {
            problems.push('console.' + type + ': ' + text);
        }
    });
    client.Runtime.exceptionThrown(({exceptionDetails}) => {
        problems.push('exception: ' + (exceptionDetails.exception?.description || exceptionDetails.text));
    });
    if (log) {
        client.Log.entryAdded(({entry}) => {
            if (entry.level === 'error') {
                problems.push('log: ' + entry.text + (entry.url ? ' ' + entry.url : ''));
            }
        });
    }
}
