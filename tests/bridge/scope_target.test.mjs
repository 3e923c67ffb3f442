// window.__qvScopeTarget: where the main window goes back to, or "" to leave the page alone.
import assert from "node:assert/strict";
import { test } from "node:test";
import { PANEL, openPage } from "./fixture.mjs";

const scopeTarget = openPage({ panelUrl: "" }).run().window.__qvScopeTarget;
const SITE = "https://kelo.orvex.ir";
const BROWSER = "https://kelo.orvex.ir/app/browser?standalone=1";

// [case, start, here, referrer, expected]; "start" stands for the start address itself.
const cases = [
    // Launcher entry paths of the start address's site.
    ["site root", PANEL, `${SITE}/`, "", "start"],
    ["site root without a slash", PANEL, SITE, "", "start"],
    ["/index.html", PANEL, `${SITE}/index.html`, "", "start"],
    ["/index.htm", PANEL, `${SITE}/index.htm`, "", "start"],
    ["/home", PANEL, `${SITE}/home`, "", "start"],
    ["root with a query and a fragment", PANEL, `${SITE}/?tab=games#top`, "", "start"],
    ["/home/ is no entry path", PANEL, `${SITE}/home/`, "", ""],
    ["/HOME is no entry path", PANEL, `${SITE}/HOME`, "", ""],
    ["/index.php is no entry path", PANEL, `${SITE}/index.php`, "", ""],

    // Sign-in and hand-off keys keep the page, whatever their value.
    ["root with auth and next", PANEL, `${SITE}/?auth=1&next=%2Fapp%2Fzuzave`, "", ""],
    ...["auth", "next", "redirect", "share", "orvex_sso", "signin", "login", "ticket"].map((key) => [
        `root with an empty ${key}`, PANEL, `${SITE}/?x=1&${key}`, "", "",
    ]),
    ["a key only in the fragment does not count", PANEL, `${SITE}/#auth=1`, "", "start"],
    ["a key name that only starts like one", PANEL, `${SITE}/?author=me`, "", "start"],

    // The own panel and what lies below it.
    ["the own panel", PANEL, `${SITE}/app/zuzave`, `${SITE}/`, ""],
    ["the own panel with a slash", PANEL, `${SITE}/app/zuzave/`, `${SITE}/`, ""],
    ["below the own panel", PANEL, `${SITE}/app/zuzave/match/7?x=1`, `${SITE}/`, ""],
    ["start below its panel, here on the panel", `${SITE}/app/zuzave/lobby`, `${SITE}/app/zuzave`, "", ""],
    ["start below its panel, here on the root", `${SITE}/app/zuzave/lobby`, `${SITE}/`, "", `${SITE}/app/zuzave/lobby`],

    // Another panel of the same site: only when it came from a launcher page.
    ["another panel", PANEL, `${SITE}/app/other`, "", ""],
    ["a panel whose name starts like the own", PANEL, `${SITE}/app/zuzavex`, "", ""],
    ["another panel from the root", PANEL, `${SITE}/app/other`, `${SITE}/`, "start"],
    ["another panel from /index.html?x", PANEL, `${SITE}/app/other`, `${SITE}/index.html?x=1`, "start"],
    ["a page from /home", PANEL, `${SITE}/about`, `${SITE}/home`, "start"],
    ["another panel from another panel", PANEL, `${SITE}/app/other`, `${SITE}/app/third`, ""],
    ["another panel from another host's root", PANEL, `${SITE}/app/other`, "https://www.orvex.ir/", ""],
    ["another panel from an http root", PANEL, `${SITE}/app/other`, "http://kelo.orvex.ir/", ""],
    ["another panel, referrer no URL", PANEL, `${SITE}/app/other`, "not a url", ""],
    ["another panel from the root, with a keep key", PANEL, `${SITE}/app/other?login=1`, `${SITE}/`, ""],

    // The browser panel may show any address.
    ["browser panel, here the root", BROWSER, `${SITE}/`, "", ""],
    ["browser panel, another panel from the root", BROWSER, `${SITE}/app/other`, `${SITE}/`, ""],
    ["browser panel with a sub-path", `${SITE}/app/browser/tabs`, `${SITE}/`, "", ""],
    ["a panel whose name starts like the browser", `${SITE}/app/browserx`, `${SITE}/`, "", `${SITE}/app/browserx`],

    // Start addresses without an own panel.
    ["start on /app/ alone", `${SITE}/app/`, `${SITE}/`, "", ""],
    ["start on the root", `${SITE}/`, `${SITE}/`, "", ""],
    ["start on /apps/x", `${SITE}/apps/x`, `${SITE}/`, "", ""],
    ["start on the packaged page", "orvex://localhost/index.html", "orvex://localhost/", "", ""],

    // Other origins are not judged.
    ["another host's root", PANEL, "https://www.orvex.ir/", "", ""],
    ["the platform domain's root", PANEL, "https://orvex.ir/", "", ""],
    ["the same host over http", PANEL, "http://kelo.orvex.ir/", "", ""],
    ["the same host on another port", PANEL, "https://kelo.orvex.ir:8443/", "", ""],
    ["the same host on its default port", PANEL, "https://kelo.orvex.ir:443/", "", "start"],

    // Unparsable input.
    ["no start address", "", `${SITE}/`, "", ""],
    ["start no URL", "kelo.orvex.ir/app/zuzave", `${SITE}/`, "", ""],
    ["here no URL", PANEL, "/", "", ""],
];

for (const [name, start, here, referrer, expected] of cases) {
    test(`${name}: ${expected === "" ? "left alone" : "sent back"}`, () => {
        assert.equal(scopeTarget(start, here, referrer), expected === "start" ? PANEL : expected);
    });
}

test("the start address comes back as the URL parser writes it", () => {
    const start = "https://KELO.orvex.ir:443/app/zuzave?standalone=1#x";
    assert.equal(
        scopeTarget(start, "https://kelo.orvex.ir/index.html", ""),
        "https://kelo.orvex.ir/app/zuzave?standalone=1#x"
    );
});
