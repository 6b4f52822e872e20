"""The content security policy each page is sent with, in the real engine: the
colour-scheme script and the stylesheet inline in the page's document run
because the policy lists their hashes, and an inline script or style that it
does not list is refused."""

import unittest

from harness import SharedAppTestCase, choose, wait_for, window_ids

MAIN, UPDATES, ABOUT = "Korvel Workspace", "Check for Updates", "About"
OPENED_BY = {UPDATES: "Check for Updates\u2026", ABOUT: "About"}

# Runs in the page. A copy of the page's own inline element has the same hash
# and must run again; a new text has none in the policy and must be refused,
# with a violation event. Inline elements added to the document run (or are
# refused) at once; the violation events are queued, hence the pause.
PROBE = """
const done = arguments[arguments.length - 1];
const root = document.documentElement;
const violations = [];
document.addEventListener('securitypolicyviolation', (event) => violations.push(event.effectiveDirective));
const add = (tag, text) => {
  const element = document.createElement(tag);
  element.textContent = text;
  document.head.append(element);
  return element;
};
const styled = () => getComputedStyle(document.body).fontFamily.includes('Inter');
const scripts = [...document.querySelectorAll('script:not([src])')];
const styles = [...document.querySelectorAll('style')];
const result = {inlineScripts: scripts.length, inlineStyles: styles.length, styledAsLoaded: styled()};

// The page's stylesheet: gone, the page is unstyled; a copy styles it again.
const ownStyle = styles[0].textContent;
styles[0].remove();
result.styledWithout = styled();
add('style', ownStyle);
result.styledByCopy = styled();

// The colour-scheme script: a copy sets the root's class back to the system's
// scheme after it was turned the other way.
const dark = matchMedia('(prefers-color-scheme: dark)').matches;
root.classList.toggle('dark', !dark);
add('script', scripts[0].textContent);
result.schemeByCopy = root.classList.contains('dark') === dark;
root.classList.toggle('dark', dark);

// Texts the policy does not list.
add('style', 'body { outline: 7px solid rgb(255, 0, 0); }');
result.foreignStyleApplied = getComputedStyle(document.body).outlineWidth === '7px';
window.foreignScriptRan = false;
add('script', 'window.foreignScriptRan = true;');
result.foreignScriptRan = window.foreignScriptRan;

setTimeout(() => done({...result, violations: violations.sort()}), 300);
"""


class ContentPolicy(SharedAppTestCase):
    """One app run with its three windows open."""

    ROUTES = {"/latest.json": {"status": 204}}

    def test_each_page_runs_its_own_inline_script_and_style_and_refuses_others(self):
        for title, item in OPENED_BY.items():
            if not window_ids(title):
                choose(item)
        for title in (MAIN, UPDATES, ABOUT):
            with self.subTest(page=title):
                self.app.switch_to(title)
                wait_for(lambda: self.driver.execute_script("return document.readyState") == "complete",
                         what=f"the {title} page to load")
                self.driver.set_script_timeout(10)
                result = self.driver.execute_async_script(PROBE)
                self.assertEqual(result, {
                    "inlineScripts": 1, "inlineStyles": 1,
                    "styledAsLoaded": True, "styledWithout": False, "styledByCopy": True,
                    "schemeByCopy": True,
                    "foreignStyleApplied": False, "foreignScriptRan": False,
                    "violations": ["script-src-elem", "style-src-elem"],
                })


if __name__ == "__main__":
    unittest.main()
