// The scope guard on page load: sending the main window back from the launcher, with its bounce
// limit in session storage and, without session storage, in the address.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { FakeStorage, PANEL, openPage } from "./fixture.mjs";

const SITE = "https://kelo.orvex.ir";
const KEY = "orvex.scope.bounce";
const T0 = 1_700_000_000_000;

function land(href, options = {}) {
    return openPage({ href, panelUrl: PANEL, now: T0, ...options }).run();
}

describe("landing", () => {
    test("on the site's root: replaced by the start address, the bounce counted", () => {
        const page = land(`${SITE}/`);
        assert.deepEqual(page.replaced, [PANEL]);
        assert.deepEqual(JSON.parse(page.storage.getItem(KEY)), { n: 1, t: T0 });
    });

    test("on /index.html from the document's referrer rule", () => {
        const page = land(`${SITE}/app/other`, { referrer: `${SITE}/index.html` });
        assert.deepEqual(page.replaced, [PANEL]);
    });

    const stays = [
        ["the root with auth and next", { href: `${SITE}/?auth=1&next=x` }],
        ["below the own panel", { href: `${SITE}/app/zuzave/room/1` }],
        ["another panel, no referrer", { href: `${SITE}/app/other` }],
        ["a frame of the page", { href: `${SITE}/`, frame: true }],
        ["no start address before the script", { href: `${SITE}/`, panelUrl: undefined }],
        ["an empty start address", { href: `${SITE}/`, panelUrl: "" }],
        ["a referrer that cannot be read", {
            href: `${SITE}/app/other`,
            referrer: () => {
                throw new Error("denied");
            },
        }],
    ];
    for (const [name, options] of stays) {
        test(`left alone: ${name}`, () => {
            const page = land(options.href, options);
            assert.deepEqual(page.replaced, []);
            assert.equal(page.storage.getItem(KEY), null);
            assert.equal(typeof page.window.__qvScopeTarget, "function");
        });
    }

    test("a start address that is not text is ignored", () => {
        const page = openPage({ href: `${SITE}/` });
        page.window.__QV_PANEL_URL = { href: PANEL };
        page.run();
        assert.deepEqual(page.replaced, []);
    });

    test("a second run in the same page does not bounce again", () => {
        const page = land(`${SITE}/`);
        page.run();
        assert.deepEqual(page.replaced, [PANEL]);
        assert.deepEqual(JSON.parse(page.storage.getItem(KEY)), { n: 1, t: T0 });
    });

    test("a navigation that fails everywhere leaves the page running", () => {
        assert.doesNotThrow(() => land(`${SITE}/`, { replaceThrows: true }));
        assert.doesNotThrow(() => land(`${SITE}/`, { replaceThrows: true, storage: "throws" }));
    });
});

describe("bounce limit in session storage", () => {
    // One window session: the storage is shared by its page loads.
    function session(seconds) {
        const storage = new FakeStorage();
        return seconds.map((s) => land(`${SITE}/`, { storage, now: T0 + s * 1000 }).replaced.length);
    }

    test("four landings within 15 s: the first three are sent back, the fourth stays", () => {
        assert.deepEqual(session([0, 4, 8, 12]), [1, 1, 1, 0]);
    });

    test("the 15 s run from the last bounce", () => {
        assert.deepEqual(session([0, 14, 28, 42, 42.999, 43, 44]), [1, 1, 1, 0, 0, 1, 1]);
    });

    const records = [
        ["a record 15 s old", { n: 5, t: T0 - 15000 }, 1],
        ["a record from just now", { n: 2, t: T0 - 14999 }, 3],
        ["a count that is a fraction", { n: 2.9, t: T0 }, 3],
        ["a count at the limit", { n: 3, t: T0 }, null],
        ["a count that is text", { n: "2", t: T0 }, 1],
        ["a time that is text", { n: 3, t: String(T0) }, 1],
        ["JSON null", null, 1],
        ["a JSON number", 5, 1],
    ];
    for (const [name, record, next] of records) {
        test(`stored ${name}: ${next === null ? "stays" : `bounce ${next}`}`, () => {
            const storage = new FakeStorage({ [KEY]: JSON.stringify(record) });
            const page = land(`${SITE}/`, { storage });
            assert.deepEqual(page.replaced, next === null ? [] : [PANEL]);
            if (next !== null) assert.deepEqual(JSON.parse(storage.getItem(KEY)), { n: next, t: T0 });
        });
    }
});

describe("bounce limit in the address when session storage fails", () => {
    const WITH = (n) => `${PANEL}&qvb=${n}`;
    const broken = [
        ["session storage throwing on access", () => "throws"],
        ["a stored value that is not JSON", () => new FakeStorage({ [KEY]: "{n:1" })],
        ["a failing write", () => {
            const storage = new FakeStorage();
            storage.setItem = () => {
                throw new Error("QuotaExceededError");
            };
            return storage;
        }],
        ["a failing read", () => {
            const storage = new FakeStorage();
            storage.getItem = () => {
                throw new Error("SecurityError");
            };
            return storage;
        }],
    ];
    for (const [name, storage] of broken) {
        test(`${name}: the root without a count is sent back with qvb=1`, () => {
            assert.deepEqual(land(`${SITE}/`, { storage: storage() }).replaced, [WITH(1)]);
        });
    }

    // [landing address, start address, where it is sent (null: stays)]
    const cases = [
        [`${SITE}/?qvb=1`, PANEL, WITH(2)],
        [`${SITE}/?qvb=2`, PANEL, null],
        [`${SITE}/?qvb=9`, PANEL, null],
        [`${SITE}/?x=1&qvb=1&qvb=5`, PANEL, WITH(2)],
        [`${SITE}/#go?qvb=2`, PANEL, null],
        [`${SITE}/#go&qvb=1`, PANEL, WITH(2)],
        [`${SITE}/?qvb=`, PANEL, WITH(1)],
        [`${SITE}/?xqvb=5`, PANEL, WITH(1)],
        [`${SITE}/`, `${PANEL}&qvb=7`, WITH(1)],
        [`${SITE}/?qvb=1`, `${SITE}/app/zuzave?qvb=0&a=b`, `${SITE}/app/zuzave?qvb=2&a=b`],
    ];
    for (const [here, start, expected] of cases) {
        test(`from ${here.slice(SITE.length)} with start ${start.slice(SITE.length)}`, () => {
            const page = land(here, { storage: "throws", panelUrl: start });
            assert.deepEqual(page.replaced, expected === null ? [] : [expected]);
        });
    }
});
