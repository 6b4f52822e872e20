import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  bindingMatches,
  isEditableElement,
  subscribeKeyboardShortcuts,
  type KeyBinding,
  type KeyPress,
} from '../../src/ui/keyboard-shortcuts';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  repeat: false,
  ...mods,
});
const idle = { typing: false, modal: false };

describe('bindingMatches', () => {
  const escape: KeyBinding<string> = { key: 'Escape', message: 'close' };
  it.each([
    ['plain Escape', escape, press('Escape'), idle, true],
    ['another key', escape, press('Enter'), idle, false],
    ['Shift is open unless given', escape, press('Escape', { shiftKey: true }), idle, true],
    ['Shift given as false', { ...escape, shift: false }, press('Escape', { shiftKey: true }), idle, false],
    ['Shift given as true, not held', { ...escape, shift: true }, press('Escape'), idle, false],
    ['Ctrl must be up by default', escape, press('Escape', { ctrlKey: true }), idle, false],
    ['Meta must be up by default', escape, press('Escape', { metaKey: true }), idle, false],
    ['Alt must be up by default', escape, press('Escape', { altKey: true }), idle, false],
    ['Alt asked for', { ...escape, alt: true }, press('Escape', { altKey: true }), idle, true],
    ['mod with Ctrl', { ...escape, mod: true }, press('Escape', { ctrlKey: true }), idle, true],
    ['mod with Meta', { ...escape, mod: true }, press('Escape', { metaKey: true }), idle, true],
    ['mod with both', { ...escape, mod: true }, press('Escape', { ctrlKey: true, metaKey: true }), idle, false],
    ['mod with neither', { ...escape, mod: true }, press('Escape'), idle, false],
    ['typing', escape, press('Escape'), { typing: true, modal: false }, false],
    ['typing allowed', { ...escape, whileTyping: true }, press('Escape'), { typing: true, modal: false }, true],
    ['modal', escape, press('Escape'), { typing: false, modal: true }, false],
    ['modal allowed', { ...escape, whileModal: true }, press('Escape'), { typing: false, modal: true }, true],
    ['auto-repeat', escape, press('Escape', { repeat: true }), idle, false],
    ['auto-repeat allowed', { ...escape, repeat: true }, press('Escape', { repeat: true }), idle, true],
  ])('%s', (_name, binding, keyPress, context, expected) => {
    expect(bindingMatches(binding, keyPress, context)).toBe(expected);
  });
});

describe('isEditableElement', () => {
  const make = (html: string): Element => {
    document.body.innerHTML = html;
    return document.body.firstElementChild!;
  };
  it.each([
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="number">', true],
    ['<input type="checkbox">', false],
    ['<input type="SUBMIT">', false],
    ['<input type="range">', false],
    ['<textarea></textarea>', true],
    ['<select></select>', true],
    ['<button></button>', false],
    ['<div contenteditable="true"></div>', true],
    ['<div></div>', false],
  ])('%s → %s', (html, expected) => {
    expect(isEditableElement(make(html))).toBe(expected);
  });
});

describe('subscribeKeyboardShortcuts', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  const keydown = (init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  };

  it('produces the first matching binding and prevents the default action', () => {
    const onMessage = vi.fn();
    const shortcuts = subscribeKeyboardShortcuts(document, {
      bindings: [
        { key: 'Escape', message: 'plain', shift: false },
        { key: 'Escape', message: 'any-shift' },
        { key: 'Escape', message: 'never' },
      ],
      onMessage,
    });
    expect(keydown({ key: 'Escape' }).defaultPrevented).toBe(true);
    keydown({ key: 'Escape', shiftKey: true });
    expect(onMessage.mock.calls).toEqual([['plain'], ['any-shift']]);
    expect(keydown({ key: 'x' }).defaultPrevented).toBe(false);
    shortcuts.destroy();
    keydown({ key: 'Escape' });
    expect(onMessage).toHaveBeenCalledTimes(2);
  });

  it('ignores prevented and composing key presses', () => {
    const onMessage = vi.fn();
    const shortcuts = subscribeKeyboardShortcuts(document, { bindings: [{ key: 'Escape', message: 1 }], onMessage });
    const prevented = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    prevented.preventDefault();
    document.body.dispatchEvent(prevented);
    keydown({ key: 'Escape', isComposing: true });
    expect(onMessage).not.toHaveBeenCalled();
    shortcuts.destroy();
  });

  it('leaves the default action alone when asked to', () => {
    const onMessage = vi.fn();
    const shortcuts = subscribeKeyboardShortcuts(document, {
      bindings: [{ key: 'Escape', message: 1 }],
      onMessage,
      preventDefault: false,
    });
    expect(keydown({ key: 'Escape' }).defaultPrevented).toBe(false);
    expect(onMessage).toHaveBeenCalledOnce();
    shortcuts.destroy();
  });

  it('needs whileTyping while a text field has focus', () => {
    document.body.innerHTML = '<input id="field">';
    const field = document.getElementById('field') as HTMLInputElement;
    field.focus();
    const onMessage = vi.fn();
    const shortcuts = subscribeKeyboardShortcuts(document, {
      bindings: [
        { key: 'Escape', message: 'plain' },
        { key: 'Escape', message: 'typing', whileTyping: true },
      ],
      onMessage,
    });
    keydown({ key: 'Escape' }, field);
    expect(onMessage.mock.calls).toEqual([['typing']]);
    shortcuts.destroy();
  });
});
