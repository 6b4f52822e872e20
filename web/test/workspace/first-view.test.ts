// The workspace document shows its first view before the page script runs;
// the script must take those very elements over, in either colour scheme.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { firstViewHtml } from '../../src/pages/workspace/first-view';
import { openPage, type OpenPage } from '../pages/open-page';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

let page: OpenPage | undefined;
afterEach(() => {
  page?.program.stop();
  page = undefined;
  vi.restoreAllMocks();
  document.documentElement.classList.remove('dark');
});

function systemPrefersDark(dark: boolean): void {
  vi.spyOn(window, 'matchMedia').mockReturnValue({ matches: dark } as MediaQueryList);
}

/** Every node under `root`, in document order, with the class list each element had. */
function snapshot(root: Node): { node: Node; classes: string | null }[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  const nodes: { node: Node; classes: string | null }[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    nodes.push({ node, classes: node instanceof Element ? node.getAttribute('class') : null });
  }
  return nodes;
}

const themeToggle = (): HTMLButtonElement => document.querySelector('button[aria-label="Dark mode"]')!;

describe('workspace first view', () => {
  it.each([
    ['light', false],
    ['dark', true],
  ])('is taken over node for node in the %s scheme, then behaves as a freshly drawn page', async (_scheme, dark) => {
    systemPrefersDark(dark);
    let before: { node: Node; classes: string | null }[] = [];
    page = await openPage('workspace', () => (before = snapshot(document.getElementById('app')!)), firstViewHtml());

    // The page has started its sample activity inside the bar since; every
    // node of the first view is still there, where it was, with its classes.
    const after = snapshot(page.app).filter(({ node }) => !node.parentElement?.closest('[data-slot="activity"]'));
    expect(before.map(({ node }) => node.nodeName)).toEqual(expect.arrayContaining(['H1', 'FOOTER', 'BUTTON', 'svg']));
    expect(after.length).toBe(before.length);
    after.forEach(({ node, classes }, index) => {
      expect(node).toBe(before[index].node);
      expect(classes).toBe(before[index].classes);
    });

    // Behaviour is bound to the adopted elements.
    expect(document.documentElement.classList.contains('dark')).toBe(dark);
    expect(themeToggle().getAttribute('aria-pressed')).toBe(String(dark));
    expect(page.app.querySelector('[data-slot="activity"] .status-progress-root')).not.toBeNull();
    themeToggle().click();
    expect(document.documentElement.classList.contains('dark')).toBe(!dark);
    expect(themeToggle().getAttribute('aria-pressed')).toBe(String(!dark));
  });

  it('replaces markup that is not its first view and draws the page as without it', async () => {
    const fresh = (await openPage('workspace')).app.innerHTML;
    page?.program.stop();
    page = undefined;
    for (const stale of ['<p>Loading</p>', ` ${firstViewHtml()}`, firstViewHtml().replace('Hello, world.', 'Hello.')]) {
      page = await openPage('workspace', undefined, stale);
      expect(page.app.innerHTML).toBe(fresh);
      page.program.stop();
      page = undefined;
    }
  });
});
