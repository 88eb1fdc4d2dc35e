// The page's side of the engine, put at the start of tarnwick.js: where the
// game's files come from, where the engine's lines go, and when the first
// frame is up.
//
// The page that loads tarnwick.js sets Module.tarnwickStart first:
//   {files: [...], text: [...], gzipped: [...], env: {NAME: value}, rooms: [...]}
// files: what the engine reads before its first frame (config.json, the
// indicators, world.json, the first room); they are fetched side by side
// before main() runs. text: what the text boxes need (the fonts, ICU's break
// data), fetched once the engine's bytes and those files are in, while the
// engine is compiled, starts and draws its first frames
// (Module.tarnwickTextReady). Every other file (the other rooms' descriptors
// and pictures) is fetched when the engine first asks for it, through
// Module.tarnwickRequest. gzipped: the files (the engine, the fonts) that
// have a gzip-compressed copy beside them (NAME.gz), which the page fetches
// and inflates itself where the browser can. Paths are relative to the page,
// and the engine runs in /game, where they are written.

Module.canvas = Module.canvas || document.getElementById('canvas');
Module.print = (line) => console.log(line);
Module.printErr = (line) => console.error(line);

(function () {
    const root = '/game';
    // Files being fetched ('loading') or whose fetch failed ('failed').
    const state = new Map();

    const start = Module.tarnwickStart || {files: [], env: {}};

    function url(path) {
        return path.split('/').map(encodeURIComponent).join('/');
    }

    // Many servers send files as they are, as `python3 -m http.server` does:
    // the engine and the fonts, the most of the download, then come at
    // their compressed size only from their .gz copies. A browser without
    // DecompressionStream fetches the files themselves.
    const gzipped = new Set(typeof DecompressionStream === 'function' ? start.gzipped || [] : []);

    // The bytes of a response to a .gz copy, as a stream of the file's own
    // bytes. Some servers send a .gz file with "Content-Encoding: gzip",
    // which the browser has undone already: the first two bytes tell, 1f 8b
    // beginning every gzip stream and none of the files sent this way.
    async function inflated(body) {
        const reader = body.getReader();
        const head = [];
        let headBytes = 0;
        while (headBytes < 2) {
            const chunk = await reader.read();
            if (chunk.done) {
                break;
            }
            head.push(chunk.value);
            headBytes += chunk.value.byteLength;
        }
        const magic = [];
        head.forEach((chunk) => magic.push(...chunk.subarray(0, 2 - magic.length)));
        const compressed = magic[0] === 0x1f && magic[1] === 0x8b;
        const whole = new ReadableStream({
            start(controller) {
                head.forEach((chunk) => controller.enqueue(chunk));
            },
            async pull(controller) {
                const chunk = await reader.read();
                if (chunk.done) {
                    controller.close();
                } else {
                    controller.enqueue(chunk.value);
                }
            },
            cancel(why) {
                return reader.cancel(why);
            },
        });
        return compressed ? whole.pipeThrough(new DecompressionStream('gzip')) : whole;
    }

    // The bytes of path, or null when it cannot be had (missing, a network
    // error): the engine then reports it as it does a missing file. A .gz
    // copy that cannot be had or inflated is passed over for the file.
    async function get(path) {
        if (gzipped.has(path)) {
            try {
                const response = await fetch(url(path + '.gz'));
                if (response.ok) {
                    return new Uint8Array(await new Response(await inflated(response.body)).arrayBuffer());
                }
            } catch (e) {
                // the file itself, below
            }
        }
        try {
            const response = await fetch(url(path));
            return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
        } catch (e) {
            return null;
        }
    }

    function put(path, bytes) {
        const full = PATH.normalize(root + '/' + path);
        FS.mkdirTree(PATH.dirname(full));
        FS.writeFile(full, bytes);
    }

    // The loading indicator: a bar, and in words what is on its way.
    function progress(done, total, words) {
        const shown = document.getElementById('loading-progress');
        if (shown) {
            if (total > 0) {
                shown.max = total;
                shown.value = done;
            } else {
                shown.removeAttribute('value');  // a bar that only says "busy"
            }
        }
        const text = document.getElementById('loading-bytes');
        if (text) {
            text.textContent = words;
        }
    }

    function megabytes(bytes) {
        return (bytes / 1000000).toFixed(1) + ' MB';
    }

    // The engine (tarnwick.wasm, most of the download, or its .gz copy)
    // fetched with its bytes counted as they come, and compiled as they come
    // too: the counted stream, inflated, is handed to WebAssembly as the
    // response itself. It is asked for before the game's files, so that it
    // is not left waiting behind them for one of the browser's few
    // connections to the server.
    const engineFile = 'tarnwick.wasm';
    const engineGzipped = gzipped.has(engineFile);
    const fetchEngine = () => fetch(engineFile, {credentials: 'same-origin'})
        .then((response) => ({response, gz: false}));
    const engineResponse = engineGzipped
        ? fetch(engineFile + '.gz', {credentials: 'same-origin'})
            .then((response) => (response.ok ? {response, gz: true} : null), () => null)
            .then((got) => got || fetchEngine())
        : fetchEngine();
    // Settled once the engine's last byte is in (or the engine is running).
    let engineBytesIn = null;
    const engineBytes = new Promise((resolve) => {
        engineBytesIn = resolve;
    });
    Module.instantiateWasm = (imports, receiveInstance) => {
        const file = engineFile;
        const show = (done, total) => progress(done, total, 'Engine: ' + megabytes(done) +
            (total > 0 ? ' of ' + megabytes(total) : ''));
        engineResponse.then(({response, gz}) => {
            if (!response.ok) {
                throw new Error(file + ': ' + response.status + ' ' + response.statusText);
            }
            const total = Number(response.headers.get('Content-Length')) || 0;
            let done = 0;
            show(done, total);
            if (!response.body || typeof WebAssembly.instantiateStreaming !== 'function') {
                const whole = gz && response.body
                    ? inflated(response.body).then((bytes) => new Response(bytes).arrayBuffer())
                    : response.arrayBuffer();
                return whole.then((bytes) => {
                    engineBytesIn();
                    show(bytes.byteLength, bytes.byteLength);
                    return WebAssembly.instantiate(bytes, imports);
                });
            }
            const reader = response.body.getReader();
            const counted = new ReadableStream({
                async pull(controller) {
                    const chunk = await reader.read();
                    if (chunk.done) {
                        engineBytesIn();
                        controller.close();
                        return;
                    }
                    done += chunk.value.byteLength;
                    // A compressed response's length is that of its
                    // compressed bytes: past it, the whole is not known.
                    show(done, done <= total ? total : 0);
                    controller.enqueue(chunk.value);
                },
                cancel(why) {
                    return reader.cancel(why);
                },
            });
            return (gz ? inflated(counted) : Promise.resolve(counted)).then((bytes) =>
                WebAssembly.instantiateStreaming(
                    new Response(bytes, {headers: {'Content-Type': 'application/wasm'}}), imports));
        }).then((result) => {
            receiveInstance(result.instance, result.module);
        }).catch((e) => {
            progress(0, 0, 'The engine could not be loaded: ' + e.message);
            Module.printErr(String(e));
        });
        return {};  // the exports come later, through receiveInstance
    };

    // Saved games: the engine writes them in /saves, a folder kept in this
    // browser's storage for the page's site (IndexedDB). It is read back
    // before main() runs, and written back after each save the engine makes
    // and when the page is hidden or closed. Without that storage (a private
    // window that refuses it), the game plays and is not kept.
    const saves = '/saves';
    let syncing = false;
    let syncAgain = false;
    Module.tarnwickSaved = () => {
        if (typeof IDBFS === 'undefined' || !FS.analyzePath(saves).exists) {
            return;
        }
        if (syncing) {
            syncAgain = true;  // one more write once this one is done
            return;
        }
        syncing = true;
        FS.syncfs(false, (error) => {
            syncing = false;
            if (error) {
                Module.printErr('Saved games cannot be kept in this browser: ' + error);
            }
            if (syncAgain) {
                syncAgain = false;
                Module.tarnwickSaved();
            }
        });
    };
    // Whether a file of the game is here or can be had: one here, or a room
    // the package holds (Module.tarnwickStart.rooms). A saved game's room
    // that is neither is gone, and its renames are looked up.
    let rooms = null;
    Module.tarnwickHas = (path) => {
        if (!rooms) {
            rooms = new Set(((Module.tarnwickStart || {}).rooms || []).map((r) => PATH.normalize(r)));
        }
        return FS.analyzePath(path).exists || rooms.has(PATH.normalize(path)) ? 1 : 0;
    };

    // Whether a write to the storage is under way (for the tests).
    Module.tarnwickSaving = () => syncing || syncAgain;
    if (typeof document !== 'undefined' && document.addEventListener) {
        document.addEventListener('visibilitychange', () => {
            if (document.visibilityState === 'hidden') {
                Module.tarnwickSaved();
            }
        });
    }
    if (typeof window !== 'undefined' && window.addEventListener) {
        window.addEventListener('pagehide', () => Module.tarnwickSaved());
    }

    Module.preRun = Module.preRun || [];
    Module.preRun.push(() => {
        if (typeof IDBFS !== 'undefined') {
            FS.mkdir(saves);
            FS.mount(IDBFS, {}, saves);
            addRunDependency('tarnwick-saves');
            let read = false;
            const started = () => {
                if (!read) {
                    read = true;
                    removeRunDependency('tarnwick-saves');
                }
            };
            FS.syncfs(true, (error) => {
                if (error) {
                    Module.printErr('Saved games cannot be read from this browser: ' + error);
                }
                started();
            });
            // A storage that never answers must not keep the game from starting.
            setTimeout(started, 5000);
        }
    });
    // The files of the first frame are asked for as soon as this script
    // runs, beside the engine, not once the engine is compiled: on a slow
    // link, fetching them after it would add their whole download to the
    // wait. They go into the file system once it exists (preRun); until the
    // engine is in, the indicator shows the engine's bytes.
    let done = 0;
    let bytesDone = 0;
    let engineIn = false;
    const showFiles = () => {
        if (engineIn) {
            progress(done, start.files.length, 'Game: ' + done + ' of ' + start.files.length +
                ' files, ' + megabytes(bytesDone));
        }
    };
    const early = start.files.map((path) => get(path).then((bytes) => {
        if (bytes) {
            bytesDone += bytes.byteLength;
        }
        ++done;
        showFiles();
        return bytes;
    }));
    let fileSystemIn = null;
    const fileSystem = new Promise((resolve) => {
        fileSystemIn = resolve;
    });
    Module.preRun.push(() => {
        engineBytesIn();
        FS.mkdir(root);
        FS.chdir(root);
        // ICU's data comes with the game's files (the package names its
        // folder in env as well).
        ENV.ICU_DATA = root + '/icu';
        Object.assign(ENV, start.env || {});
        addRunDependency('tarnwick-start');
        engineIn = true;
        showFiles();
        Promise.all(early).then((all) => {
            all.forEach((bytes, i) => {
                if (bytes) {
                    put(start.files[i], bytes);
                } else {
                    state.set(start.files[i], 'failed');
                }
            });
            fileSystemIn();
            removeRunDependency('tarnwick-start');
        });
    });

    // The text's files. On a slow link they would hold the first frame back
    // by their whole download (the fonts are a third of the bytes): asked for
    // once the engine's bytes and the first frame's files are in, they come
    // while the engine is compiled and starts instead, with the link to
    // themselves. A file that cannot be had is left out; the engine then
    // reports it as missing.
    const text = start.text || [];
    let textIn = text.length === 0;
    Promise.all([engineBytes, Promise.all(early)])
        .then(() => Promise.all(text.map(get)))
        .then((all) => fileSystem.then(() => {
            all.forEach((bytes, i) => {
                if (bytes) {
                    put(text[i], bytes);
                }
            });
            textIn = true;
        }));
    Module.tarnwickTextReady = () => (textIn ? 1 : 0);

    // Called by the engine before it reads a file of a room: 1 when the file
    // is here (or cannot be had, which the engine reports as missing), 0 while
    // it is on its way. A failed fetch is tried again the next time it is asked
    // for, as a missing file is looked for again on the desktop.
    Module.tarnwickRequest = (path) => {
        if (FS.analyzePath(path).exists) {
            return 1;
        }
        const now = state.get(path);
        if (now === 'failed') {
            state.delete(path);
            return 1;
        }
        if (now === 'loading') {
            return 0;
        }
        state.set(path, 'loading');
        get(path).then((bytes) => {
            if (bytes) {
                put(path, bytes);
                state.delete(path);
            } else {
                state.set(path, 'failed');
            }
        });
        return 0;
    };

    // Called by the engine for the rooms one click away from the player's:
    // their descriptors, then the pictures these name, are fetched while the
    // player looks around, as the desktop engine decodes them ahead. A fetch
    // that fails here is forgotten, so that entering the room tries again.
    function fetchAhead(path) {
        if (FS.analyzePath(path).exists || state.has(path)) {
            return Promise.resolve(FS.analyzePath(path).exists);
        }
        state.set(path, 'loading');
        return get(path).then((bytes) => {
            state.delete(path);
            if (bytes) {
                put(path, bytes);
            }
            return !!bytes;
        });
    }
    Module.tarnwickAhead = (descriptor) => {
        fetchAhead(descriptor).then((here) => {
            if (!here) {
                return;
            }
            let image = null;
            try {
                image = JSON.parse(FS.readFile(descriptor, {encoding: 'utf8'})).image;
            } catch (e) {
                return;  // the engine reports a broken descriptor when it is entered
            }
            if (typeof image === 'string' && image !== '') {
                fetchAhead(PATH.normalize(PATH.dirname(descriptor) + '/' + image));
            }
        });
    };

    // Called by the engine after each frame it draws. The first one takes the
    // loading indicator away, and its time is kept for the benchmarks; the
    // frames are counted for the browser test.
    Module.tarnwickFrames = 0;
    Module.tarnwickFrame = () => {
        // The engine looks for the text's files as each frame starts: the
        // first frame drawn with them in is the first that can show text.
        if (textIn && Module.tarnwickTextFrame === undefined) {
            Module.tarnwickTextFrame = performance.now();
        }
        if (Module.tarnwickFrames++ === 0) {
            Module.tarnwickFirstFrame = performance.now();
            const loading = document.getElementById('loading');
            if (loading) {
                loading.hidden = true;
            }
        }
    };

    // Sound. A browser lets a page play sound only once the player has
    // clicked, tapped or pressed a key on it. SDL resumes its audio on a
    // mouse press, a key or the start of a touch; browsers count the end of
    // a touch (the start does not), so the page resumes it then as well. The
    // engine calls tarnwickSoundStarted when its audio device is open; until
    // the audio plays, the page says why the game is silent.
    const audio = () => (Module.SDL2 || {}).audioContext;
    function showSoundNote() {
        const note = document.getElementById('sound-note');
        const context = audio();
        if (note && context) {
            note.hidden = context.state === 'running';
        }
    }
    Module.tarnwickSoundStarted = () => {
        const context = audio();
        if (context) {
            context.addEventListener('statechange', showSoundNote);
            showSoundNote();
        }
    };
    if (typeof document !== 'undefined' && document.addEventListener) {
        for (const type of ['mousedown', 'keydown', 'touchend', 'pointerup']) {
            document.addEventListener(type, () => {
                const context = audio();
                if (context && context.state === 'suspended') {
                    context.resume().then(showSoundNote, () => {});
                }
            }, true);
        }
    }

    // The engine ended (the window was closed, or it could not start): say so
    // on the page rather than leave a still picture that no longer answers.
    Module.onExit = (status) => {
        const loading = document.getElementById('loading');
        if (loading) {
            loading.hidden = false;
            loading.textContent = status === 0
                ? 'The game has ended. Reload the page to play again.'
                : 'The game could not go on (status ' + status + '); the browser\'s console says why.';
        }
    };
})();
