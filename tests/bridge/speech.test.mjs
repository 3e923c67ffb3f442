// The speech bridge: "orvex.tts.*" window messages turned into the shell's speech commands.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { PANEL_ORIGIN, fakeFrame, fakeShell, openPage, settle } from "./fixture.mjs";

const PONG = { type: "orvex.tts.pong" };

function speechPage(available, options = {}) {
    const shell = available === undefined ? undefined : fakeShell(available);
    const page = openPage({ shell, ...options }).run();
    return { page, shell };
}

function commands(shell) {
    return shell.calls.map((c) => c.cmd);
}

function spoken(shell) {
    return shell.calls.filter((c) => c.cmd === "tts_speak").map((c) => c.args);
}

describe("markers and once-guard", () => {
    test("the page is marked as a desktop build; the boot language is left to the panel", () => {
        const page = openPage({ panelUrl: "", bootLang: "fa" }).run();
        assert.equal(page.window.__ORVEX_DESKTOP__, true);
        assert.equal(page.window.__ORVEX_DESKTOP_BRIDGE_INSTALLED__, true);
        assert.equal(page.window.__QV_SCOPE_GUARD__, true);
        assert.equal(typeof page.window.__qvScopeTarget, "function");
        assert.equal(page.window.__QV_BOOT_LANG, "fa");
    });

    test("a second run in the same page installs nothing more", async () => {
        const { page, shell } = speechPage(true);
        const scopeTarget = page.window.__qvScopeTarget;
        page.run();
        assert.equal(page.listeners.length, 1);
        assert.equal(page.window.__qvScopeTarget, scopeTarget);
        page.message({ type: "orvex.tts.ping" });
        await settle();
        assert.deepEqual(page.posted, [{ data: PONG, targetOrigin: PANEL_ORIGIN }]);
        assert.deepEqual(commands(shell), ["tts_available"]);
    });
});

describe("ping", () => {
    test("answered once per ping with the sender's origin; availability is probed once", async () => {
        const { page, shell } = speechPage(true);
        page.message({ type: "orvex.tts.ping" });
        await settle();
        assert.deepEqual(page.posted, [{ data: PONG, targetOrigin: PANEL_ORIGIN }]);
        page.message({ type: "orvex.tts.ping" });
        await settle();
        assert.equal(page.posted.length, 2);
        assert.deepEqual(commands(shell), ["tts_available"]);
    });

    const unavailable = [
        ["tts_available answers false", false],
        ["tts_available rejects", "reject"],
        ["invoke throws", () => { throw new Error("channel closed"); }],
        ["invoke gives something that is no promise", () => true],
        ["no page API at all", undefined],
    ];
    for (const [name, available] of unavailable) {
        test(`never answered when ${name}`, async () => {
            const { page, shell } = speechPage(available);
            page.message({ type: "orvex.tts.ping" });
            page.message({ type: "orvex.tts.speak", text: "salam" });
            await settle();
            page.message({ type: "orvex.tts.ping" });
            page.message({ type: "orvex.tts.speak", text: "salam" });
            page.message({ type: "orvex.tts.stop" });
            await settle();
            assert.deepEqual(page.posted, []);
            if (shell) assert.deepEqual(commands(shell), ["tts_available"]);
        });
    }

    test("the page API without a core group counts as unavailable", async () => {
        const page = openPage({ shell: { event: {} } }).run();
        page.message({ type: "orvex.tts.ping" });
        await settle();
        assert.deepEqual(page.posted, []);
    });

    test("the pong goes to the sending frame, not to the window", async () => {
        const { page } = speechPage(true);
        const frame = fakeFrame();
        page.message({ type: "orvex.tts.ping" }, { origin: "https://games.orvex.ir", source: frame });
        await settle();
        assert.deepEqual(frame.posted, [{ data: PONG, targetOrigin: "https://games.orvex.ir" }]);
        assert.deepEqual(page.posted, []);
    });

    test("without a source the pong goes to the window itself", async () => {
        const { page } = speechPage(true);
        page.message({ type: "orvex.tts.ping" }, { source: null });
        await settle();
        assert.deepEqual(page.posted, [{ data: PONG, targetOrigin: PANEL_ORIGIN }]);
    });

    test("a page with an opaque origin is answered with target origin *", async () => {
        const { page } = speechPage(true, { href: "data:text/html,panel" });
        page.message({ type: "orvex.tts.ping" }, { origin: "null" });
        await settle();
        assert.deepEqual(page.posted, [{ data: PONG, targetOrigin: "*" }]);
    });

    test("an opaque-origin frame is not taken for the page, even on an opaque page", async () => {
        const { page, shell } = speechPage(true, { href: "data:text/html,panel" });
        const frame = fakeFrame();
        page.message({ type: "orvex.tts.ping" }, { origin: "null", source: frame });
        await settle();
        assert.deepEqual(frame.posted, []);
        assert.deepEqual(shell.calls, []);
    });

    test("a sender that cannot be posted to is no error", async () => {
        const { page } = speechPage(true);
        const gone = {
            postMessage() {
                throw new Error("detached");
            },
        };
        page.message({ type: "orvex.tts.ping" }, { origin: "https://games.orvex.ir", source: gone });
        await settle();
        assert.deepEqual(page.posted, []);
    });
});

describe("speak", () => {
    test("dropped while the first probe is pending, spoken once it answered true", async () => {
        const { page, shell } = speechPage("pending");
        page.message({ type: "orvex.tts.ping" });
        page.message({ type: "orvex.tts.speak", text: "too early" });
        await settle();
        shell.release(true);
        await settle();
        assert.deepEqual(spoken(shell), []);
        assert.deepEqual(page.posted, [{ data: PONG, targetOrigin: PANEL_ORIGIN }]);
        page.message({ type: "orvex.tts.speak", text: "now" });
        await settle();
        assert.deepEqual(spoken(shell), [{ text: "now", lang: "fa-IR", rate: 1 }]);
    });

    test("the first speak probes by itself", async () => {
        const { page, shell } = speechPage(true);
        page.message({ type: "orvex.tts.speak", text: "salam", lang: "fa-IR", rate: 1.25 });
        await settle();
        assert.deepEqual(shell.calls, [
            { cmd: "tts_available", args: {} },
            { cmd: "tts_speak", args: { text: "salam", lang: "fa-IR", rate: 1.25 } },
        ]);
    });

    const x = (n) => "x".repeat(n);
    const texts = [
        ["500 code units: the first 400", x(500), x(400)],
        ["cut first, then trimmed", "   " + x(397) + "  tail", x(397)],
        ["white space at both ends", "\n\t salam donya \u00a0\r\n", "salam donya"],
        ["Persian text is cut by code units", "س".repeat(450), "س".repeat(400)],
        ["a pair cut at the limit loses its first half too", x(399) + "😀" + x(5), x(399)],
        ["a pair inside the limit stays", x(398) + "😀" + x(5), x(398) + "😀"],
        ["only white space", " \n\t\u2003 ", null],
        ["empty", "", null],
        ["not a string", 42, null],
        ["missing", undefined, null],
    ];
    for (const [name, text, expected] of texts) {
        test(`text: ${name}`, async () => {
            const { page, shell } = speechPage(true);
            page.message({ type: "orvex.tts.speak", text });
            await settle();
            const said = spoken(shell).map((a) => a.text);
            assert.deepEqual(said, expected === null ? [] : [expected]);
            // An empty text is dropped before anything is asked of the shell.
            if (expected === null) assert.deepEqual(shell.calls, []);
        });
    }

    const langs = [
        ["missing", undefined, "fa-IR"],
        ["given", "en-US", "en-US"],
        ["empty text is kept", "", ""],
        ["not a string", 7, "fa-IR"],
        ["null", null, "fa-IR"],
    ];
    for (const [name, lang, expected] of langs) {
        test(`lang ${name}: ${JSON.stringify(expected)}`, async () => {
            const { page, shell } = speechPage(true);
            page.message({ type: "orvex.tts.speak", text: "salam", lang });
            await settle();
            assert.equal(spoken(shell)[0].lang, expected);
        });
    }

    const rates = [
        [undefined, 1],
        [0.5, 0.5],
        [2, 2],
        [0.01, 0.01],
        [3, 1],
        [2.0001, 1],
        [0, 1],
        [-1, 1],
        [NaN, 1],
        [Infinity, 1],
        ["1.5", 1],
        [null, 1],
    ];
    for (const [rate, expected] of rates) {
        test(`rate ${String(rate)} is spoken at ${expected}`, async () => {
            const { page, shell } = speechPage(true);
            page.message({ type: "orvex.tts.speak", text: "salam", rate });
            await settle();
            assert.equal(spoken(shell)[0].rate, expected);
        });
    }

    test("a rejected speak is ignored", async () => {
        const shell = fakeShell(true);
        const invoke = shell.core.invoke;
        shell.core.invoke = (cmd, args) =>
            cmd === "tts_speak" ? (invoke(cmd, args), Promise.reject("no tts backend")) : invoke(cmd, args);
        const page = openPage({ shell }).run();
        page.message({ type: "orvex.tts.speak", text: "salam" });
        await settle();
        assert.equal(spoken(shell).length, 1);
    });
});

describe("stop", () => {
    test("before any ping or speak nothing is invoked", async () => {
        const { page, shell } = speechPage(true);
        page.message({ type: "orvex.tts.stop" });
        await settle();
        assert.deepEqual(shell.calls, []);
    });

    test("once speech is known to be available it stops", async () => {
        const { page, shell } = speechPage(true);
        page.message({ type: "orvex.tts.ping" });
        await settle();
        page.message({ type: "orvex.tts.stop" });
        await settle();
        assert.deepEqual(shell.calls, [
            { cmd: "tts_available", args: {} },
            { cmd: "tts_stop", args: {} },
        ]);
    });

    test("while the probe is pending nothing is stopped", async () => {
        const { page, shell } = speechPage("pending");
        page.message({ type: "orvex.tts.ping" });
        page.message({ type: "orvex.tts.stop" });
        shell.release(true);
        await settle();
        assert.deepEqual(commands(shell), ["tts_available"]);
    });
});

describe("which messages are looked at", () => {
    // A ping from each origin, on a page of its own; accepted ones are answered.
    const origins = [
        ["the page's own origin, outside the platform", "https://panel.example.test", true],
        ["the platform's domain", "https://orvex.ir", true],
        ["a sub-domain", "https://games.orvex.ir", true],
        ["a deeper sub-domain over http with a port", "http://a.b.orvex.ir:8080", true],
        ["localhost on http and a port", "http://localhost:3000", true],
        ["localhost on another scheme", "wss://localhost", true],
        ["127.0.0.1", "https://127.0.0.1:9443", true],
        ["a host that only ends in the domain's letters", "https://evilorvex.ir", false],
        ["the domain inside a foreign host", "https://orvex.ir.example.com", false],
        ["another host", "https://example.com", false],
        ["another loopback address", "http://127.0.0.2", false],
        ["an opaque origin from a frame", "null", false],
        ["empty", "", false],
        ["no URL at all", "orvex.ir", false],
    ];
    for (const [name, origin, accepted] of origins) {
        test(`${accepted ? "accepted" : "ignored"}: ${name}`, async () => {
            const { page, shell } = speechPage(true, { href: "https://panel.example.test/app/x" });
            const frame = fakeFrame();
            const source = origin === "https://panel.example.test" ? page.window : frame;
            page.message({ type: "orvex.tts.ping" }, { origin, source });
            await settle();
            const answers = source === frame ? frame.posted : page.posted;
            assert.deepEqual(answers, accepted ? [{ data: PONG, targetOrigin: origin }] : []);
            if (!accepted) assert.deepEqual(shell.calls, []);
        });
    }

    const foreign = [
        ["an unknown speech type", { type: "orvex.tts.pause" }],
        ["a type without the dot", { type: "orvex.ttsping" }],
        ["a pong", { type: "orvex.tts.pong" }],
        ["a type that is no string", { type: 5 }],
        ["null data", null],
        ["text data", "orvex.tts.ping"],
    ];
    for (const [name, data] of foreign) {
        test(`ignored: ${name}`, async () => {
            const { page, shell } = speechPage(true);
            page.message(data);
            await settle();
            assert.deepEqual(shell.calls, []);
            assert.deepEqual(page.posted, []);
        });
    }
});
