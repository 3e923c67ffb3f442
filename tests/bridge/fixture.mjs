// A small fake page for the bridge script: one node:vm context per page load, holding just the
// window, location, document, session storage, message posting and page API that the script uses.
import { readFileSync } from "node:fs";
import vm from "node:vm";

export const PLATFORM_DOMAIN = "orvex.ir";
export const PANEL = "https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18";
export const PANEL_ORIGIN = "https://kelo.orvex.ir";

const DOMAIN_TOKEN = "@ORVEX_PLATFORM_DOMAIN@";
const SOURCE = readFileSync(new URL("../../bridge/bridge.js", import.meta.url), "utf8");
if (!SOURCE.includes(DOMAIN_TOKEN)) throw new Error("bridge.js lost its platform domain token");

// The script as the build embeds it.
export const BRIDGE = SOURCE.split(DOMAIN_TOKEN).join(PLATFORM_DOMAIN);

// The main window's init script: the two assignments, then the bridge (JSON quoting stands in for
// the shell's own; both give a plain string literal for these addresses).
export function initScript(panelUrl, bootLang = "") {
    return (
        "window.__QV_PANEL_URL=" + JSON.stringify(panelUrl) + ";\n" +
        "window.__QV_BOOT_LANG=" + JSON.stringify(bootLang) + ";\n" + BRIDGE
    );
}

// Session storage that behaves like the browser's: text values, null for a missing key.
export class FakeStorage {
    constructor(entries = {}) {
        this.map = new Map(Object.entries(entries));
    }
    getItem(key) {
        return this.map.has(key) ? this.map.get(key) : null;
    }
    setItem(key, value) {
        this.map.set(key, String(value));
    }
}

// The framework's page API. `available` is what "tts_available" gives: a value (wrapped in a
// resolved promise), "reject", "pending" (answered later by release()), or a function returning
// the raw answer (to hand back something that is not a promise, or to throw).
export function fakeShell(available) {
    const calls = [];
    let release;
    const shell = {
        calls,
        release: (value) => release(value),
        core: {
            invoke(cmd, args) {
                // The channel carries JSON; it also takes the objects out of the page's realm.
                calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
                if (cmd !== "tts_available") return Promise.resolve(null);
                if (typeof available === "function") return available();
                if (available === "reject") return Promise.reject("no");
                if (available === "pending") return new Promise((r) => (release = r));
                return Promise.resolve(available);
            },
        },
    };
    return shell;
}

// Lets every pending promise reaction of the page run.
export function settle() {
    return new Promise((resolve) => setImmediate(resolve));
}

// A fake other window (a frame or an opener) that records what is posted to it.
export function fakeFrame() {
    const posted = [];
    return {
        posted,
        postMessage(data, targetOrigin) {
            posted.push({ data: JSON.parse(JSON.stringify(data)), targetOrigin });
        },
    };
}

// One page load. Options:
//   href      the page's address (default: the panel)
//   panelUrl  the start address put in front of the script; undefined runs the bare script
//   referrer  document.referrer, or a function that is its getter
//   storage   a FakeStorage (shared between loads of one window session), or "throws"
//   now       Date.now() inside the page
//   shell     the page API object (window.__SHELL__), or undefined for none
//   frame     true: the page is not the top window
export function openPage(options = {}) {
    const href = options.href ?? PANEL;
    const listeners = [];
    const posted = [];
    const replaced = [];
    const location = {
        href,
        origin: new URL(href).origin,
        replace(address) {
            if (options.replaceThrows) throw new Error("navigation refused");
            replaced.push(String(address));
        },
    };
    const document = {};
    if (typeof options.referrer === "function") {
        Object.defineProperty(document, "referrer", { get: options.referrer });
    } else {
        document.referrer = options.referrer ?? "";
    }
    const win = {
        URL,
        location,
        document,
        addEventListener(type, listener) {
            listeners.push({ type, listener });
        },
        postMessage(data, targetOrigin) {
            posted.push({ data: JSON.parse(JSON.stringify(data)), targetOrigin });
        },
    };
    if (options.shell !== undefined) win.__SHELL__ = options.shell;
    const storage = options.storage ?? new FakeStorage();
    if (storage === "throws") {
        Object.defineProperty(win, "sessionStorage", {
            get() {
                throw new Error("SecurityError: storage is disabled");
            },
        });
    } else {
        win.sessionStorage = storage;
    }
    win.window = win;
    win.self = win;
    win.top = options.frame ? {} : win;

    const context = vm.createContext(win);
    // The page's own view of its global, which is what a message from the page carries as source.
    const global = vm.runInContext("globalThis", context);
    const now = options.now ?? 1_700_000_000_000;
    vm.runInContext("Date", context).now = () => now;
    const script =
        options.panelUrl === undefined ? BRIDGE : initScript(options.panelUrl, options.bootLang);

    const page = {
        window: global,
        listeners,
        posted,
        replaced,
        storage,
        run() {
            vm.runInContext(script, context, { filename: "bridge.js" });
            return page;
        },
        // Delivers a window message to the page's listeners, as the browser would.
        message(data, { origin = location.origin, source = global } = {}) {
            const event = { type: "message", data, origin, source };
            for (const { type, listener } of listeners) {
                if (type === "message") listener(event);
            }
        },
    };
    return page;
}
