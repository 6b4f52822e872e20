import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTooltip, type Tooltip, type TooltipOptions } from '../../src/ui/tooltip';

// An owner that follows the tooltip's requests, as a component would.
function mountTooltip(settings: Partial<TooltipOptions> = {}) {
  document.body.innerHTML = `
    <input id="field">
    <span id="container">
      <button data-tooltip-part="trigger">Lock</button>
      <div data-tooltip-part="positioner"><div data-tooltip-part="popup">Encrypted on this device</div></div>
    </span>
    <button id="elsewhere">Elsewhere</button>`;
  const requests: string[] = [];
  let options: TooltipOptions = {
    open: false,
    delay: 300,
    side: 'top',
    align: 'start',
    sideOffset: 4,
    topLayer: false,
    describesTrigger: true,
    ...settings,
    onRequestOpen: () => {
      requests.push('open');
      options = { ...options, open: true };
      tooltip.update(options);
    },
    onRequestClose: () => {
      requests.push('close');
      options = { ...options, open: false };
      tooltip.update(options);
    },
  };
  const tooltip: Tooltip = createTooltip(document.getElementById('container')!, options);
  const set = (changes: Partial<TooltipOptions>): void => {
    options = { ...options, ...changes };
    tooltip.update(options);
  };
  const part = (name: string): HTMLElement => document.querySelector(`[data-tooltip-part="${name}"]`)!;
  return { tooltip, set, requests, trigger: part('trigger'), positioner: part('positioner'), popup: part('popup') };
}

const pointer = (target: Element, type: string, x = 0, y = 0): void => {
  target.dispatchEvent(new PointerEvent(type, { bubbles: type !== 'pointerenter' && type !== 'pointerleave', clientX: x, clientY: y, pointerType: 'mouse' }));
};
const keydown = (target: Element, init: KeyboardEventInit): void => {
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
};

describe('tooltip', () => {
  let current: Tooltip | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    current?.destroy();
    current = undefined;
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('asks to open only after the pointer rested on the trigger for the delay', () => {
    const t = mountTooltip();
    current = t.tooltip;
    pointer(t.trigger, 'pointerenter');
    vi.advanceTimersByTime(299);
    pointer(t.trigger, 'pointerleave', 500, 500);
    vi.advanceTimersByTime(1000);
    expect(t.requests).toEqual([]);

    pointer(t.trigger, 'pointerenter');
    vi.advanceTimersByTime(300);
    expect(t.requests).toEqual(['open']);
    expect(t.positioner.hidden).toBe(false);
    expect(t.trigger.hasAttribute('data-popup-open')).toBe(true);
  });

  it('cancels a pending open when the trigger is pressed', () => {
    const t = mountTooltip();
    current = t.tooltip;
    pointer(t.trigger, 'pointerenter');
    pointer(t.trigger, 'pointerdown');
    vi.advanceTimersByTime(1000);
    expect(t.requests).toEqual([]);
  });

  it('opens at once on keyboard focus and marks the change as instant', () => {
    const t = mountTooltip();
    current = t.tooltip;
    t.trigger.focus();
    expect(t.requests).toEqual(['open']);
    expect(t.popup.getAttribute('data-instant')).toBe('focus');
    t.trigger.blur();
    expect(t.requests).toEqual(['open', 'close']);
  });

  it('closes on Escape even while typing and on repeat, on a click of the trigger and on an outside press', () => {
    const t = mountTooltip({ open: true });
    current = t.tooltip;
    const field = document.getElementById('field')!;
    field.focus();
    keydown(field, { key: 'Escape', repeat: true });
    expect(t.requests).toEqual(['close']);
    expect(t.popup.getAttribute('data-instant')).toBe('dismiss');

    t.set({ open: true });
    t.positioner.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(t.requests).toEqual(['close']);
    document.getElementById('elsewhere')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(t.requests).toEqual(['close', 'close']);

    t.set({ open: true });
    t.trigger.click();
    expect(t.requests).toEqual(['close', 'close', 'close']);
  });

  it('closes after the pointer leaves the trigger away from the tip', () => {
    const t = mountTooltip({ open: true, closeDelay: 50 });
    current = t.tooltip;
    pointer(t.trigger, 'pointerenter');
    pointer(t.trigger, 'pointerleave', 0, 0);
    // Leaving towards the tip keeps it open until the pointer leaves the area.
    expect(t.requests).toEqual([]);
    pointer(document.body, 'pointermove', 900, 900);
    vi.advanceTimersByTime(49);
    expect(t.requests).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(t.requests).toEqual(['close']);
  });

  it('closes as soon as the pointer leaves when the popup is not hoverable', () => {
    const t = mountTooltip({ open: true, disableHoverablePopup: true });
    current = t.tooltip;
    pointer(t.trigger, 'pointerenter');
    pointer(t.trigger, 'pointerleave', 0, 0);
    vi.advanceTimersByTime(0);
    expect(t.requests).toEqual(['close']);
  });

  it('describes the trigger, hides the positioner while closed, and does nothing while disabled', () => {
    const t = mountTooltip();
    current = t.tooltip;
    expect(t.trigger.getAttribute('aria-describedby')).toBe(t.popup.id);
    expect(t.popup.getAttribute('role')).toBe('tooltip');
    expect(t.positioner.getAttribute('role')).toBe('presentation');
    expect(t.positioner.hidden).toBe(true);
    expect(t.positioner.hasAttribute('data-closed')).toBe(true);
    expect(t.positioner.getAttribute('data-side')).toBe('top');
    expect(t.positioner.getAttribute('data-align')).toBe('start');
    expect(t.trigger.getAttribute('data-tooltip-trigger')).toBeTruthy();

    t.set({ disabled: true });
    expect(t.trigger.hasAttribute('aria-describedby')).toBe(false);
    pointer(t.trigger, 'pointerenter');
    vi.advanceTimersByTime(1000);
    t.trigger.focus();
    expect(t.requests).toEqual([]);
  });

  it('listens to nothing once destroyed', () => {
    const closed = mountTooltip();
    closed.tooltip.destroy();
    pointer(closed.trigger, 'pointerenter');
    vi.advanceTimersByTime(1000);
    closed.trigger.focus();
    expect(closed.requests).toEqual([]);

    const opened = mountTooltip({ open: true, disableHoverablePopup: true });
    opened.tooltip.destroy();
    pointer(opened.trigger, 'pointerenter');
    pointer(opened.trigger, 'pointerleave', 500, 500);
    vi.advanceTimersByTime(1000);
    opened.trigger.click();
    keydown(opened.trigger, { key: 'Escape' });
    document.getElementById('elsewhere')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(opened.requests).toEqual([]);
  });
});
