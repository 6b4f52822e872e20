import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type Program } from '../../src/runtime/program';
import { Services } from '../../src/runtime/services';
import { UpdateEventsKey } from '../../src/bridge/update-events';
import { UpdateBridgeKey, updateBridge } from '../../src/bridge/update-bridge';
import { updateCommands } from '../../src/bridge/update-commands';
import { EventRelay } from '../../src/native/event-relay';
import { MenuSoonKey } from '../../src/pages/workspace/menu-soon';
import { Korvel } from '../../src/pages/workspace/Korvel';
import { statusBarCommands } from '../../src/pages/status-bar/StatusBar';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

let program: Program | undefined;

function workspaceServices(): Services {
  return new Services()
    .provide(UpdateBridgeKey, updateBridge)
    .handleAll(updateCommands('updates'))
    .handleAll(statusBarCommands)
    .provide(UpdateEventsKey, new EventRelay())
    .provide(MenuSoonKey, new EventRelay());
}

function mountWorkspace(props: { prefersDark?: boolean }): HTMLElement {
  document.body.innerHTML = '<div id="app"></div>';
  const app = document.getElementById('app')!;
  program = mount(Korvel, app, props, workspaceServices());
  return app;
}

const footer = (): HTMLElement => document.querySelector('footer.status-bar')!;
const themeToggle = (): HTMLButtonElement => document.querySelector('button[aria-label="Dark mode"]')!;
const security = (): HTMLButtonElement => document.querySelector('button[aria-label="Encrypted on this device"]')!;
/** Paths of the toggle's icon that the stylesheet shows: `when-dark` under the root's `dark` class, else `when-light`. */
const shownIconPaths = (): number => {
  const scheme = document.documentElement.classList.contains('dark') ? 'when-dark' : 'when-light';
  return themeToggle().querySelectorAll(`svg.${scheme} path`).length;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  program?.stop();
  program = undefined;
  vi.useRealTimers();
  document.documentElement.classList.remove('dark');
});

describe('status bar', () => {
  it('is a labelled footer holding one toolbar of two items, security first in the tab order', () => {
    mountWorkspace({});
    expect(footer().getAttribute('role')).toBe('contentinfo');
    expect(footer().getAttribute('aria-label')).toBe('Application status');
    const bar = footer().querySelector('[role="toolbar"]')!;
    expect(bar.getAttribute('aria-label')).toBe('Status');
    expect(bar.getAttribute('aria-orientation')).toBe('horizontal');
    expect([security().tabIndex, themeToggle().tabIndex]).toEqual([0, -1]);
    expect(bar.querySelector('.status-rule')!.getAttribute('aria-orientation')).toBe('vertical');
    expect(Array.from(bar.children).map((child) => child.getAttribute('data-slot') ?? child.className)).toEqual([
      'leading',
      'spacer',
      'status-rule',
      'trailing',
    ]);
  });

  it('hands an absent prefersDark to the bar as false', () => {
    mountWorkspace({});
    expect(themeToggle().getAttribute('aria-pressed')).toBe('false');
  });

  it('flips the root element’s class, the toggle’s pressed state and its icon', () => {
    mountWorkspace({ prefersDark: true });
    const root = document.documentElement;
    expect([root.classList.contains('dark'), themeToggle().getAttribute('aria-pressed')]).toEqual([true, 'true']);
    expect(shownIconPaths()).toBe(8); // sun: a circle and eight rays
    expect(themeToggle().hasAttribute('data-pressed')).toBe(true);

    themeToggle().click();
    expect([root.classList.contains('dark'), themeToggle().getAttribute('aria-pressed')]).toEqual([false, 'false']);
    expect(shownIconPaths()).toBe(1); // moon
    expect(themeToggle().hasAttribute('data-pressed')).toBe(false);

    themeToggle().click();
    expect(root.classList.contains('dark')).toBe(true);
  });

  it('shows the sample indexing activity for 1600 ms, then never again', async () => {
    mountWorkspace({});
    const activity = (): Element => document.querySelector('[data-slot="activity"]')!;
    const bar = activity().querySelector('.status-progress-root')!;
    expect(activity().querySelector('svg.status-icon.animate-spin')).not.toBeNull();
    expect(bar.getAttribute('role')).toBe('progressbar');
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    const label = bar.querySelector('span.sr-only')!;
    expect(label.textContent).toBe('Indexing sample disclosure');
    expect(bar.getAttribute('aria-labelledby')).toBe(label.id);

    await vi.advanceTimersByTimeAsync(1599);
    expect(activity().childElementCount).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(activity().childElementCount).toBe(0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(activity().childElementCount).toBe(0);
  });

  it('opens the security tip on keyboard focus and closes it on Escape', () => {
    mountWorkspace({});
    const tip = document.querySelector<HTMLElement>('.status-tip')!;
    const popup = tip.querySelector('.status-tip-popup')!;
    expect(tip.hidden).toBe(true);
    expect(security().getAttribute('aria-describedby')).toBe(popup.id);
    expect(popup.getAttribute('role')).toBe('tooltip');
    expect(popup.textContent).toBe('Encrypted on this device');

    vi.spyOn(security(), 'matches').mockImplementation((selector) => selector === ':focus-visible');
    security().dispatchEvent(new FocusEvent('focus'));
    expect(tip.hidden).toBe(false);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(tip.hidden).toBe(true);
  });
});
