import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  checkUniqueValues,
  createToolbar,
  itemStates,
  moveForKey,
  moveTarget,
  tabStop,
  type Toolbar,
} from '../../src/ui/toolbar';

describe('item values', () => {
  it('must be unique', () => {
    expect(() => checkUniqueValues([{ value: 'a' }, { value: 'b' }, { value: 'a' }])).toThrow(
      new Error('Toolbar: two items have the value "a"'),
    );
    expect(() => checkUniqueValues([{ value: 'a' }, { value: 'b' }])).not.toThrow();
  });
});

describe('tab stop and moves', () => {
  const states = itemStates({
    items: [
      { value: 'a' },
      { value: 'b', disabled: true },
      { value: 'c', disabled: true, focusableWhenDisabled: false },
      { value: 'd', group: 'g' },
      { value: 'e' },
    ],
    groups: [{ value: 'g', disabled: true }],
  });

  it('marks items disabled by themselves or their group, and unfocusable only on request', () => {
    expect(states).toEqual([
      { value: 'a', enabled: true, focusable: true },
      { value: 'b', enabled: false, focusable: true },
      { value: 'c', enabled: false, focusable: false },
      { value: 'd', enabled: false, focusable: true },
      { value: 'e', enabled: true, focusable: true },
    ]);
    expect(itemStates({ items: [{ value: 'a' }], disabled: true })[0]).toEqual({
      value: 'a',
      enabled: false,
      focusable: true,
    });
  });

  it('keeps the tab stop on the active item while it is focusable, else the first focusable one', () => {
    expect(tabStop(states, undefined)).toBe('a');
    expect(tabStop(states, 'd')).toBe('d');
    expect(tabStop(states, 'c')).toBe('a');
    expect(tabStop(states, 'gone')).toBe('a');
  });

  it.each([
    ['next skips the unfocusable item', 'b', 'next', true, 'd'],
    ['previous skips it too', 'd', 'previous', true, 'b'],
    ['next wraps at the end', 'e', 'next', true, 'a'],
    ['previous wraps at the start', 'a', 'previous', true, 'e'],
    ['next stays put without loop', 'e', 'next', false, undefined],
    ['previous stays put without loop', 'a', 'previous', false, undefined],
    ['first', 'd', 'first', false, 'a'],
    ['last', 'a', 'last', false, 'e'],
    ['from an unfocusable item', 'c', 'next', true, 'd'],
  ] as const)('%s', (_name, from, move, loop, expected) => {
    expect(moveTarget(states, from, move, loop)).toBe(expected);
  });

  it.each([
    ['ArrowRight', 'horizontal', false, 'next'],
    ['ArrowLeft', 'horizontal', false, 'previous'],
    ['ArrowRight', 'horizontal', true, 'previous'],
    ['ArrowLeft', 'horizontal', true, 'next'],
    ['ArrowDown', 'horizontal', false, undefined],
    ['ArrowDown', 'vertical', false, 'next'],
    ['ArrowUp', 'vertical', true, 'previous'],
    ['ArrowRight', 'vertical', false, undefined],
    ['Home', 'horizontal', true, 'first'],
    ['End', 'vertical', false, 'last'],
    ['Tab', 'horizontal', false, undefined],
  ] as const)('%s in %s (rtl %s) → %s', (key, orientation, rtl, expected) => {
    expect(moveForKey({ key, orientation, rtl })).toBe(expected);
  });
});

describe('createToolbar', () => {
  let toolbar: Toolbar | undefined;
  afterEach(() => {
    toolbar?.destroy();
    toolbar = undefined;
    document.body.innerHTML = '';
    document.documentElement.removeAttribute('dir');
  });

  const mount = (): { root: HTMLElement; button: (value: string) => HTMLButtonElement } => {
    document.body.innerHTML = `
      <div id="root">
        <button data-toolbar-item="security">S</button>
        <div id="rule" role="separator"></div>
        <button data-toolbar-item="theme">T</button>
      </div>`;
    const root = document.getElementById('root')!;
    return {
      root,
      button: (value) => root.querySelector(`[data-toolbar-item="${value}"]`) as HTMLButtonElement,
    };
  };
  const key = (target: Element, keyName: string, init: KeyboardEventInit = {}): KeyboardEvent => {
    const event = new KeyboardEvent('keydown', { key: keyName, bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  };
  const tabIndexes = (root: HTMLElement): (string | null)[] =>
    Array.from(root.querySelectorAll('[data-toolbar-item]')).map((b) => b.getAttribute('tabindex'));

  it('sets the roles and orientations of root, items and separators', () => {
    const { root, button } = mount();
    toolbar = createToolbar(root, { items: [{ value: 'security' }, { value: 'theme' }] });
    expect(root.getAttribute('role')).toBe('toolbar');
    expect(root.getAttribute('aria-orientation')).toBe('horizontal');
    expect(root.getAttribute('data-orientation')).toBe('horizontal');
    expect(button('theme').getAttribute('data-orientation')).toBe('horizontal');
    const rule = document.getElementById('rule')!;
    expect(rule.getAttribute('aria-orientation')).toBe('vertical');
    expect(rule.getAttribute('data-orientation')).toBe('vertical');
    expect(tabIndexes(root)).toEqual(['0', '-1']);
  });

  it('moves focus with arrows, wraps, and keeps the last focused item as the tab stop', () => {
    const { root, button } = mount();
    toolbar = createToolbar(root, { items: [{ value: 'security' }, { value: 'theme' }], loopFocus: true });
    button('security').focus();
    expect(key(button('security'), 'ArrowRight').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(button('theme'));
    expect(tabIndexes(root)).toEqual(['-1', '0']);
    key(button('theme'), 'ArrowRight');
    expect(document.activeElement).toBe(button('security'));
    key(button('security'), 'End');
    expect(document.activeElement).toBe(button('theme'));
    expect(toolbar.active).toBe('theme');
  });

  it('stays put at an end without loopFocus, and ignores modified or composing keys', () => {
    const { root, button } = mount();
    toolbar = createToolbar(root, { items: [{ value: 'security' }, { value: 'theme' }], loopFocus: false });
    button('theme').focus();
    expect(key(button('theme'), 'ArrowRight').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(button('theme'));
    expect(key(button('theme'), 'ArrowLeft', { shiftKey: true }).defaultPrevented).toBe(false);
    expect(key(button('theme'), 'ArrowLeft', { isComposing: true }).defaultPrevented).toBe(false);
    expect(key(button('theme'), 'ArrowUp').defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(button('theme'));
  });

  it('swaps the arrows when the direction becomes right-to-left', async () => {
    const { root, button } = mount();
    // happy-dom does not compute `direction` from `dir`; stand in for the engine.
    const realGetComputedStyle = window.getComputedStyle.bind(window);
    const spy = vi.spyOn(window, 'getComputedStyle').mockImplementation((element: Element) => {
      const style = realGetComputedStyle(element);
      const rtl = element.closest('[dir]')?.getAttribute('dir') === 'rtl';
      return new Proxy(style, { get: (target, name) => (name === 'direction' ? (rtl ? 'rtl' : 'ltr') : Reflect.get(target, name)) });
    });
    toolbar = createToolbar(root, { items: [{ value: 'security' }, { value: 'theme' }], loopFocus: false });
    expect(toolbar.rtl).toBe(false);
    document.documentElement.setAttribute('dir', 'rtl');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(toolbar.rtl).toBe(true);
    button('security').focus();
    key(button('security'), 'ArrowLeft');
    expect(document.activeElement).toBe(button('theme'));
    spy.mockRestore();
  });

  it('keeps a disabled item focusable but inert, or takes it out entirely', () => {
    const { root, button } = mount();
    const clicked = vi.fn();
    button('theme').addEventListener('click', clicked);
    toolbar = createToolbar(root, { items: [{ value: 'security' }, { value: 'theme', disabled: true }] });
    expect(button('theme').getAttribute('aria-disabled')).toBe('true');
    expect(button('theme').hasAttribute('data-disabled')).toBe(true);
    expect(button('theme').disabled).toBe(false);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    button('theme').dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(clicked).not.toHaveBeenCalled();

    toolbar.update({ items: [{ value: 'security' }, { value: 'theme', disabled: true, focusableWhenDisabled: false }] });
    expect(button('theme').disabled).toBe(true);
    expect(button('theme').hasAttribute('aria-disabled')).toBe(false);
    button('security').focus();
    key(button('security'), 'ArrowRight');
    expect(document.activeElement).toBe(button('security'));

    toolbar.update({ items: [{ value: 'security' }, { value: 'theme' }] });
    expect(button('theme').disabled).toBe(false);
    expect(button('theme').hasAttribute('data-disabled')).toBe(false);
  });

  it('reports duplicate values on creation and on update', () => {
    const { root } = mount();
    expect(() => createToolbar(root, { items: [{ value: 'x' }, { value: 'x' }] })).toThrow(
      'Toolbar: two items have the value "x"',
    );
    toolbar = createToolbar(root, { items: [{ value: 'security' }, { value: 'theme' }] });
    expect(() => toolbar!.update({ items: [{ value: 'theme' }, { value: 'theme' }] })).toThrow(
      'Toolbar: two items have the value "theme"',
    );
  });
});
