// The page's loading indicator while the engine downloads: web/pre.js run in
// Node with a stand-in page, the engine's file served in pieces. The bytes
// must show as they come, and the engine must be compiled from them.
// Usage: node loading_test.mjs PRE_JS
import {readFileSync} from 'node:fs';
import vm from 'node:vm';

const preJs = readFileSync(process.argv[2], 'utf8');
let failures = 0;
function check(what, ok, detail) {
    console.log((ok ? 'ok: ' : 'FAIL: ') + what + (ok || detail === undefined ? '' : ': ' + detail));
    failures += ok ? 0 : 1;
}

// The smallest WebAssembly module, "\0asm" and version 1, sent in 3 pieces.
const wasm = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);
const pieces = [wasm.slice(0, 3), wasm.slice(3, 6), wasm.slice(6)];

async function run({contentLength, status = 200}) {
    const seen = [];  // what the indicator showed, one entry per change of its words
    const bar = {
        max: 1, value: 0,
        removeAttribute(name) { if (name === 'value') { this.value = undefined; } },
    };
    const words = {
        set textContent(text) { seen.push({text, value: bar.value, max: bar.max}); },
    };
    const page = {'loading-progress': bar, 'loading-bytes': words};
    const headers = contentLength === undefined ? {} : {'Content-Length': String(contentLength)};
    const context = {
        document: {getElementById: (id) => page[id] || null},
        fetch: async (url) => {
            if (url !== 'tarnwick.wasm') {
                return new Response(null, {status: 404});
            }
            let i = 0;
            const body = new ReadableStream({
                pull(controller) {
                    if (i < pieces.length) {
                        controller.enqueue(pieces[i++]);
                    } else {
                        controller.close();
                    }
                },
            });
            return new Response(status === 200 ? body : null,
                {status, statusText: status === 200 ? 'OK' : 'Not Found', headers});
        },
        Response, ReadableStream, WebAssembly, Number, Math, Error, String,
        console: {log: () => {}, error: () => {}},
        Module: {printErr: () => {}},
    };
    vm.createContext(context);
    vm.runInContext(preJs, context);
    const result = await new Promise((resolve) => {
        context.Module.instantiateWasm({}, (instance, module) => resolve({instance, module}));
        setTimeout(() => resolve(null), 2000);
    });
    return {seen, result};
}

{
    const {seen, result} = await run({contentLength: wasm.length});
    check('the engine is compiled from the counted bytes',
        result !== null && result.instance instanceof WebAssembly.Instance);
    check('the bytes show as they come, against the whole',
        JSON.stringify(seen.map((s) => [s.value, s.max])) === JSON.stringify([[0, 8], [3, 8], [6, 8], [8, 8]]),
        JSON.stringify(seen));
    check('in words', seen.length > 0 && seen[seen.length - 1].text === 'Engine: 0.0 MB of 0.0 MB',
        JSON.stringify(seen));
}
{
    // A server that does not say the size: the bytes so far, on a bar that
    // only says "busy" until then.
    const {seen, result} = await run({contentLength: undefined});
    check('without a size: compiled', result !== null);
    check('without a size: bytes in words, no total, a busy bar',
        seen.length === 4 && seen.every((s) => s.text === 'Engine: 0.0 MB' && s.value === undefined),
        JSON.stringify(seen));
}
{
    // A compressed response: its length is less than the bytes that come.
    const {seen, result} = await run({contentLength: 5});
    check('past the length given: compiled', result !== null);
    check('past the length given: no total from then on',
        JSON.stringify(seen.map((s) => s.value)) === JSON.stringify([0, 3, undefined, undefined]),
        JSON.stringify(seen));
}
{
    const {seen, result} = await run({contentLength: 8, status: 404});
    check('a missing engine is said on the page', result === null && seen.length > 0 &&
        seen[seen.length - 1].text.startsWith('The engine could not be loaded: tarnwick.wasm: 404'),
        JSON.stringify(seen));
}
{
    // The fonts (start.text) are asked for only once the engine's bytes and
    // the first frame's files are in, so that on a slow link they do not
    // hold those back; the engine is told when they are in.
    const requested = [];
    const written = new Map();
    let fontArrives;
    const fontCame = new Promise((resolve) => { fontArrives = resolve; });
    let dependencies = 0;
    const context = {
        document: {getElementById: () => null},
        fetch: async (url) => {
            requested.push(url);
            if (url === 'fonts/0.ttf') {
                await fontCame;
            }
            return new Response(url === 'tarnwick.wasm' ? wasm : new Uint8Array([1, 2, 3]), {status: 200});
        },
        Response, ReadableStream, WebAssembly, Number, Math, Error, String, Promise, Map, Set, Uint8Array,
        console: {log: () => {}, error: () => {}},
        PATH: {normalize: (p) => p.replace(/\/\/+/g, '/'), dirname: (p) => p.replace(/\/[^/]*$/, '')},
        FS: {mkdir: () => {}, chdir: () => {}, mkdirTree: () => {}, writeFile: (p, b) => written.set(p, b),
             analyzePath: (p) => ({exists: written.has(p)})},
        ENV: {},
        addRunDependency: () => { ++dependencies; },
        removeRunDependency: () => { --dependencies; },
        Module: {printErr: () => {}, tarnwickStart: {files: ['config.json'], text: ['fonts/0.ttf'], env: {}}},
    };
    vm.createContext(context);
    vm.runInContext(preJs, context);
    const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
    await settle();
    check('the fonts wait for the engine', JSON.stringify(requested) === '["tarnwick.wasm","config.json"]',
        JSON.stringify(requested));
    await new Promise((resolve) => {
        context.Module.instantiateWasm({}, resolve);
    });
    await settle();
    check('the fonts are asked for once the engine\'s bytes are in, before it runs',
        requested.includes('fonts/0.ttf'), JSON.stringify(requested));
    context.Module.preRun.forEach((f) => f());
    await settle();
    check('the first frame does not wait for the fonts', dependencies === 0 && written.has('/game/config.json'),
        String(dependencies));
    check('not ready while on their way', context.Module.tarnwickTextReady() === 0 &&
        !written.has('/game/fonts/0.ttf'));
    fontArrives();
    await settle();
    check('ready once in', context.Module.tarnwickTextReady() === 1 && written.has('/game/fonts/0.ttf'));
}
{
    // The .gz copies: fetched and inflated in place of the engine and the
    // fonts; taken as they come when the server undid the compression
    // itself (Content-Encoding: gzip); passed over when missing.
    const gzip = async (bytes) => new Uint8Array(await new Response(
        new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
    const font = new Uint8Array([0, 1, 0, 0, 7, 7, 7]);
    const cases = [
        {name: 'compressed copies', served: {'tarnwick.wasm.gz': await gzip(wasm), 'fonts/0.ttf.gz': await gzip(font)}},
        {name: 'copies the server inflated', served: {'tarnwick.wasm.gz': wasm, 'fonts/0.ttf.gz': font}},
        {name: 'no copies on the server', served: {'tarnwick.wasm': wasm, 'fonts/0.ttf': font}},
    ];
    for (const c of cases) {
        const requested = [];
        const written = new Map();
        const context = {
            document: {getElementById: () => null},
            fetch: async (url) => {
                requested.push(url);
                const body = c.served[url] || (url === 'config.json' ? new Uint8Array([123, 125]) : null);
                return body ? new Response(body, {status: 200}) : new Response(null, {status: 404});
            },
            Response, ReadableStream, WebAssembly, Number, Math, Error, String, Promise, Map, Set, Uint8Array,
            DecompressionStream,
            console: {log: () => {}, error: () => {}},
            PATH: {normalize: (p) => p.replace(/\/\/+/g, '/'), dirname: (p) => p.replace(/\/[^/]*$/, '')},
            FS: {mkdir: () => {}, chdir: () => {}, mkdirTree: () => {}, writeFile: (p, b) => written.set(p, b),
                 analyzePath: (p) => ({exists: written.has(p)})},
            ENV: {},
            addRunDependency: () => {},
            removeRunDependency: () => {},
            Module: {printErr: () => {}, tarnwickStart: {files: ['config.json'], text: ['fonts/0.ttf'], env: {},
                                                        gzipped: ['tarnwick.wasm', 'fonts/0.ttf']}},
        };
        vm.createContext(context);
        vm.runInContext(preJs, context);
        const result = await new Promise((resolve) => {
            context.Module.instantiateWasm({}, (instance) => resolve(instance));
            setTimeout(() => resolve(null), 2000);
        });
        check(c.name + ': the engine is compiled', result instanceof WebAssembly.Instance, JSON.stringify(requested));
        context.Module.preRun.forEach((f) => f());
        await new Promise((resolve) => setTimeout(resolve, 50));
        const got = written.get('/game/fonts/0.ttf');
        check(c.name + ': the font as it was', context.Module.tarnwickTextReady() === 1 && got !== undefined &&
            Buffer.from(got).equals(Buffer.from(font)), JSON.stringify(requested));
    }
}
console.log(failures === 0 ? 'passed' : failures + ' failure(s)');
process.exit(failures === 0 ? 0 : 1);
