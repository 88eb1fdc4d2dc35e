// The page's side of the engine, put at the start of tarnwick.js: where the
// game's files come from, where the engine's lines go, and when the first
// frame is up.
//
// The page that loads tarnwick.js sets Module.tarnwickStart first:
//   {files: [...], env: {NAME: value}}
// files: what the engine reads before its first frame (config.json, the
// indicators, world.json, the first room, the fonts); they are fetched side by
// side before main() runs. Every other file (the other rooms' descriptors and
// pictures) is fetched when the engine first asks for it, through
// Module.tarnwickRequest. Paths are relative to the page, and the engine runs
// in /game, where they are written.

Module.canvas = Module.canvas || document.getElementById('canvas');
Module.print = (line) => console.log(line);
Module.printErr = (line) => console.error(line);

(function () {
    const root = '/game';
    // Files being fetched ('loading') or whose fetch failed ('failed').
    const state = new Map();

    function url(path) {
        return path.split('/').map(encodeURIComponent).join('/');
    }

    // The bytes of path, or null when it cannot be had (missing, a network
    // error): the engine then reports it as it does a missing file.
    async function get(path) {
        try {
            const response = await fetch(url(path));
            if (!response.ok) {
                return null;
            }
            return new Uint8Array(await response.arrayBuffer());
        } catch (e) {
            return null;
        }
    }

    function put(path, bytes) {
        const full = PATH.normalize(root + '/' + path);
        FS.mkdirTree(PATH.dirname(full));
        FS.writeFile(full, bytes);
    }

    function progress(done, total) {
        const shown = document.getElementById('loading-progress');
        if (shown) {
            shown.max = total;
            shown.value = done;
        }
    }

    Module.preRun = Module.preRun || [];
    Module.preRun.push(() => {
        FS.mkdir(root);
        FS.chdir(root);
        const start = Module.tarnwickStart || {files: [], env: {}};
        // ICU's data is embedded in the engine at /icu.
        ENV.ICU_DATA = '/icu';
        Object.assign(ENV, start.env || {});
        addRunDependency('tarnwick-start');
        let done = 0;
        progress(0, start.files.length);
        Promise.all(start.files.map(async (path) => {
            const bytes = await get(path);
            if (bytes) {
                put(path, bytes);
            } else {
                state.set(path, 'failed');
            }
            progress(++done, start.files.length);
        })).then(() => removeRunDependency('tarnwick-start'));
    });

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
        if (Module.tarnwickFrames++ === 0) {
            Module.tarnwickFirstFrame = performance.now();
            const loading = document.getElementById('loading');
            if (loading) {
                loading.hidden = true;
            }
        }
    };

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
