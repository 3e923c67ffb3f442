// Orvex desktop shell: the page-side bridge.
//
// The shell runs this file in the main frame of each of its windows, before any script of the page,
// on every page load. The window's init script puts one or two assignments in front of it:
//   window.__QV_PANEL_URL = "<start address>";   (read by the scope guard below)
//   window.__QV_BOOT_LANG = "<xx or empty>";      (main window only; for the panel page, not read here)
//
// Domain token: PLATFORM_DOMAIN below holds the name ORVEX_PLATFORM_DOMAIN between two "@", the
// one token in this file. The build embeds the file as it is; the program replaces the token with
// the platform's domain when it first hands the script to a window (src/main/bridge_script.cpp):
// "orvex.ir", the cache variable of that name, in the shipped program, and the fake platform's host
// in the testing build. Left unreplaced it matches no host name (host names hold no "@"), so only
// the page itself and the loopback hosts could talk to the speech bridge.
//
// Two independent parts, each run once per page:
//   1. the speech bridge: answers the platform's "orvex.tts.*" window messages with the shell's
//      speech commands, and marks the page as a desktop build (window.__ORVEX_DESKTOP__);
//   2. the scope guard: brings the main window back to its own panel when a page of the platform
//      has sent it to the launcher at the root of the site.
// Plain JavaScript, no build step, no dependency.

// ---------------------------------------------------------------------------------------------
// Speech bridge.
//
// The panel posts its speech messages to its parent frame. In the shell the panel is the top frame,
// so its parent is the window itself and the messages reach this listener; the panel needs no
// change and keeps its own web speech whenever native speech is not available.
(function () {
    "use strict";

    if (window.__ORVEX_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__ORVEX_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__ORVEX_DESKTOP__ = true;

    var PLATFORM_DOMAIN = "@ORVEX_PLATFORM_DOMAIN@";
    var MESSAGE_PREFIX = "orvex.tts.";
    var MAX_TEXT = 400; // UTF-16 code units; the shell cuts again by characters
    var DEFAULT_LANG = "fa-IR";
    var DEFAULT_RATE = 1.0;
    var MAX_RATE = 2;

    // Fresh on every page load: at most one availability probe per page.
    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function ownOrigin() {
        try {
            return String(window.location.origin);
        } catch (e) {
            return "";
        }
    }

    // Who may drive the speech bridge: the page itself, the platform's domain and its sub-domains,
    // and the loopback hosts. Scheme and port do not matter.
    function originAllowed(origin, source) {
        if (typeof origin !== "string") return false;
        // Every opaque origin serialises as "null", so the text alone would let any sandboxed or
        // data: frame pass for a page whose own origin is opaque; only the page itself may.
        if (origin === "null") return ownOrigin() === "null" && source === window;
        if (origin === ownOrigin()) return true;
        var host;
        try {
            host = new URL(origin).hostname;
        } catch (e) {
            return false;
        }
        var suffix = "." + PLATFORM_DOMAIN;
        return (
            host === PLATFORM_DOMAIN ||
            host.slice(-suffix.length) === suffix ||
            host === "localhost" ||
            host === "127.0.0.1"
        );
    }

    // The framework's page API: __SHELL__.core.invoke(cmd, args) returns a promise of the
    // command's answer. Missing or throwing: null, and speech counts as unavailable.
    function invoke(cmd, args) {
        try {
            var api = window.__SHELL__;
            if (api && api.core && typeof api.core.invoke === "function") {
                return api.core.invoke(cmd, args);
            }
        } catch (e) {
            // fall through
        }
        return null;
    }

    function isThenable(value) {
        return (
            value !== null &&
            (typeof value === "object" || typeof value === "function") &&
            typeof value.then === "function"
        );
    }

    // For the commands whose answer does not matter: a rejection must not surface in the page.
    function invokeAndForget(cmd, args) {
        var answer = invoke(cmd, args);
        if (isThenable(answer)) {
            try {
                answer.then(null, function () {});
            } catch (e) {
                // ignored
            }
        }
    }

    // Asks "tts_available" once per page. Later calls answer the value known now, so a check
    // while the first probe is still pending answers false.
    function probeNativeTts() {
        if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
        nativeTtsProbed = true;
        var answer = invoke("tts_available", {});
        if (!isThenable(answer)) {
            nativeTtsAvailable = false;
            return Promise.resolve(false);
        }
        return Promise.resolve(answer).then(
            function (available) {
                nativeTtsAvailable = !!available;
                return nativeTtsAvailable;
            },
            function () {
                nativeTtsAvailable = false;
                return false;
            }
        );
    }

    function speechText(text) {
        if (typeof text !== "string") return "";
        var cut = text.slice(0, MAX_TEXT);
        // Never hand on half of a surrogate pair: the shell could not read the text as Unicode.
        var last = cut.charCodeAt(cut.length - 1);
        if (text.length > MAX_TEXT && last >= 0xd800 && last <= 0xdbff) {
            cut = cut.slice(0, MAX_TEXT - 1);
        }
        return cut.trim();
    }

    function speechRate(rate) {
        return typeof rate === "number" && rate > 0 && rate <= MAX_RATE ? rate : DEFAULT_RATE;
    }

    function onSpeak(data) {
        var text = speechText(data.text);
        if (!text) return;
        var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
        var rate = speechRate(data.rate);
        probeNativeTts().then(function (available) {
            // Not available: no answer, so the page falls back to its own speech.
            if (available) invokeAndForget("tts_speak", { text: text, lang: lang, rate: rate });
        });
    }

    function onStop() {
        // No probe here: a stop before any successful probe has nothing native to stop.
        if (nativeTtsAvailable) invokeAndForget("tts_stop", {});
    }

    function onPing(event) {
        var source = event.source;
        var origin = event.origin;
        probeNativeTts().then(function (available) {
            if (!available) return;
            try {
                var target = source || window;
                // "null" is accepted from the page itself only, which "*" then reaches.
                target.postMessage({ type: "orvex.tts.pong" }, origin === "null" ? "*" : origin);
            } catch (e) {
                // the sender is gone or cannot be posted to
            }
        });
    }

    window.addEventListener("message", function (event) {
        var data = event.data;
        if (!data || typeof data.type !== "string") return;
        if (data.type.slice(0, MESSAGE_PREFIX.length) !== MESSAGE_PREFIX) return;
        if (!originAllowed(event.origin, event.source)) return;
        switch (data.type) {
            case "orvex.tts.speak":
                onSpeak(data);
                break;
            case "orvex.tts.stop":
                onStop();
                break;
            case "orvex.tts.ping":
                onPing(event);
                break;
            default:
                break;
        }
    });
})();

// ---------------------------------------------------------------------------------------------
// Scope guard.
//
// Pages of the platform sometimes send the window to the root of the site, the launcher of the
// whole platform. On the next load the guard sees that the main window has landed on a launcher
// entry page of its own site and sends it back to the start address, at most a few times in a row
// so that a start address which itself leads to the launcher cannot loop.
(function () {
    "use strict";

    if (window.__QV_SCOPE_GUARD__) return;
    window.__QV_SCOPE_GUARD__ = true;

    // Sign-in and hand-off routes carry one of these and find their way back to the panel alone.
    var KEEP_PARAMS = ["auth", "next", "redirect", "share", "orvex_sso", "signin", "login", "ticket"];
    var LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
    var OWN_PANEL = /^\/app\/[^/]+/;
    var BROWSER_PANEL = "/app/browser";
    var BOUNCE_KEY = "orvex.scope.bounce";
    var BOUNCE_WINDOW_MS = 15000;
    var BOUNCE_LIMIT = 3;
    var BOUNCE_QUERY_KEY = "qvb";
    var BOUNCE_QUERY_LIMIT = 2;

    function parseUrl(text) {
        try {
            return new URL(text);
        } catch (e) {
            return null;
        }
    }

    // Opaque origins all serialise as "null" but are never the same origin.
    function sameOrigin(a, b) {
        return a.origin !== "null" && a.origin === b.origin;
    }

    function isLauncherPath(path) {
        return LAUNCHER_PATHS.indexOf(path) !== -1;
    }

    // Where the window should go back to from `here`, or "" to leave the page alone.
    // Pure: depends on its three texts only.
    function scopeTarget(start, here, referrer) {
        var startUrl = parseUrl(start);
        var hereUrl = parseUrl(here);
        if (!startUrl || !hereUrl) return "";
        if (!sameOrigin(hereUrl, startUrl)) return "";
        var panel = OWN_PANEL.exec(startUrl.pathname);
        if (!panel) return "";
        var ownPanel = panel[0];
        // The browser panel may show any address.
        if (ownPanel === BROWSER_PANEL) return "";
        var path = hereUrl.pathname;
        if (path === ownPanel || path.slice(0, ownPanel.length + 1) === ownPanel + "/") return "";
        for (var i = 0; i < KEEP_PARAMS.length; i++) {
            if (hereUrl.searchParams.has(KEEP_PARAMS[i])) return "";
        }
        if (isLauncherPath(path)) return startUrl.href;
        if (referrer) {
            var from = parseUrl(referrer);
            if (from && sameOrigin(from, startUrl) && isLauncherPath(from.pathname)) {
                return startUrl.href;
            }
        }
        return "";
    }

    window.__qvScopeTarget = scopeTarget;

    function readReferrer() {
        try {
            var referrer = window.document.referrer;
            return referrer ? String(referrer) : "";
        } catch (e) {
            return "";
        }
    }

    // The bounce record {"n": bounces, "t": time of the last one} in session storage survives the
    // round trips between the launcher and the panel within one window session. Throws when the
    // storage cannot be used, so that the caller falls back to the address.
    function bounceThroughStorage(target) {
        var storage = window.sessionStorage;
        var now = Date.now();
        var count = 0;
        var stored = storage.getItem(BOUNCE_KEY);
        if (stored !== null && stored !== undefined) {
            var record = JSON.parse(stored);
            if (
                record !== null &&
                typeof record === "object" &&
                typeof record.t === "number" &&
                now - record.t < BOUNCE_WINDOW_MS &&
                typeof record.n === "number"
            ) {
                count = record.n | 0;
            }
        }
        if (count >= BOUNCE_LIMIT) return;
        // Each bounce rewrites "t": the window is measured from the last bounce.
        storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
        window.location.replace(target);
    }

    // Without session storage the count travels in the address itself.
    function bounceThroughAddress(target, here) {
        var found = /[?&]qvb=(\d*)/.exec(here);
        var seen = found ? parseInt(found[1], 10) | 0 : 0;
        if (seen >= BOUNCE_QUERY_LIMIT) return;
        try {
            var next = new URL(target);
            next.searchParams.set(BOUNCE_QUERY_KEY, String(seen + 1));
            window.location.replace(next.href);
        } catch (e) {
            // leave the page as it is
        }
    }

    // The guard never breaks a page: any error leaves it untouched.
    try {
        if (window.top !== window) return;
        var start = window.__QV_PANEL_URL;
        if (typeof start !== "string" || start === "") return;
        var here = String(window.location.href);
        var target = scopeTarget(start, here, readReferrer());
        if (target === "") return;
        try {
            bounceThroughStorage(target);
        } catch (e) {
            bounceThroughAddress(target, here);
        }
    } catch (e) {
        // leave the page as it is
    }
})();
