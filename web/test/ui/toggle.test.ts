import { eventListenersModule, h, init } from 'snabbdom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { effect, effectsModule } from '../../src/runtime/effects';
import { checkNoOwnClick, createToggle, TOGGLE_OWN_CLICK_ERROR } from '../../src/ui/toggle';

describe('createToggle', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });
  const button = (): HTMLButtonElement => {
    document.body.innerHTML = '<button>Dark mode</button>';
    return document.querySelector('button')!;
  };

  it('reflects the pressed state and reports the opposite on click', () => {
    const element = button();
    const onToggle = vi.fn();
    const toggle = createToggle(element, { pressed: false, onToggle });
    expect(element.getAttribute('type')).toBe('button');
    expect(element.getAttribute('aria-pressed')).toBe('false');
    expect(element.hasAttribute('data-pressed')).toBe(false);
    element.click();
    expect(onToggle).toHaveBeenLastCalledWith(true);
    // The owner decides: until it passes pressed back, the state is unchanged.
    element.click();
    expect(onToggle).toHaveBeenLastCalledWith(true);

    toggle.update({ pressed: true, onToggle });
    expect(element.getAttribute('aria-pressed')).toBe('true');
    expect(element.getAttribute('data-pressed')).toBe('');
    element.click();
    expect(onToggle).toHaveBeenLastCalledWith(false);
  });

  it('does nothing while disabled', () => {
    const element = button();
    const onToggle = vi.fn();
    createToggle(element, { pressed: false, disabled: true, onToggle });
    expect(element.disabled).toBe(true);
    expect(element.hasAttribute('data-disabled')).toBe(true);
    element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(onToggle).not.toHaveBeenCalled();
  });

  it('refuses an element that handles click itself', () => {
    const element = button();
    element.onclick = () => undefined;
    expect(() => createToggle(element, { pressed: false, onToggle: () => undefined })).toThrow(TOGGLE_OWN_CLICK_ERROR);
    expect(() => checkNoOwnClick({ click: () => undefined })).toThrow(
      'Toggle: the element already handles click, which onToggle would replace. Send the message from onToggle',
    );
    expect(() => checkNoOwnClick({ keydown: () => undefined })).not.toThrow();
    expect(() => checkNoOwnClick(undefined)).not.toThrow();
  });

  it('refuses a button whose view declares a click handler, as the runtime attaches it', () => {
    const patch = init([eventListenersModule, effectsModule()]);
    const view = (on: Record<string, () => void>) =>
      h('button', { on, effects: [effect(createToggle, { pressed: false, onToggle: () => undefined })] }, 'Dark mode');
    document.body.innerHTML = '<div></div><div></div>';
    const [first, second] = Array.from(document.querySelectorAll('div'));
    expect(() => patch(first, view({ keydown: () => undefined }))).not.toThrow();
    expect(() => patch(second, view({ click: () => undefined }))).toThrow(TOGGLE_OWN_CLICK_ERROR);
  });
});
