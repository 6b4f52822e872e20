import { describe, expect, it } from 'vitest';
import { placementMiddleware, preferredPlacement, type PlacementOptions } from '../../src/ui/placement';

describe('preferred placement', () => {
  it.each([
    ['top', 'center', false, 'top'],
    ['top', 'start', false, 'top-start'],
    ['bottom', 'end', true, 'bottom-end'],
    ['inline-start', 'center', false, 'left'],
    ['inline-start', 'center', true, 'right'],
    ['inline-end', 'start', false, 'right-start'],
    ['inline-end', 'start', true, 'left-start'],
  ] as const)('%s / %s (rtl %s) → %s', (side, align, rtl, expected) => {
    expect(preferredPlacement(side, align, rtl)).toBe(expected);
  });
});

describe('placement middleware', () => {
  const names = (options: PlacementOptions): string[] => placementMiddleware(options, false).map((m) => m.name);

  it.each([
    ['aligned: flip before shift', { align: 'start' }, ['offset', 'flip', 'shift', 'size', 'hide']],
    ['centred: shift before flip', { align: 'center' }, ['offset', 'shift', 'flip', 'size', 'hide']],
    ['shift avoidance: shift first', { align: 'end', collisionAvoidance: { side: 'shift' } }, ['offset', 'shift', 'flip', 'size', 'hide']],
    ['no avoidance at all', { align: 'start', collisionAvoidance: { side: 'none', align: 'none' } }, ['offset', 'size', 'hide']],
    ['align avoidance none keeps flip of the side', { align: 'start', collisionAvoidance: { align: 'none' } }, ['offset', 'flip', 'size', 'hide']],
  ] as [string, PlacementOptions, string[]][])('%s', (_name, options, expected) => {
    expect(names(options).filter((n) => n !== 'captureRects')).toEqual(expected);
  });

  it('flips against the collision padding plus 1 px, and 1 px more opposite the preferred side', () => {
    const flip = placementMiddleware({ side: 'top', align: 'start' }, false).find((m) => m.name === 'flip')!;
    expect(flip.options).toMatchObject({
      padding: { top: 6, right: 6, bottom: 7, left: 6 },
      mainAxis: true,
      crossAxis: 'alignment',
      fallbackAxisSideDirection: 'end',
    });
    const shift = placementMiddleware({ side: 'top', align: 'start', collisionPadding: { left: 8 } }, false).find(
      (m) => m.name === 'shift',
    )!;
    expect(shift.options).toMatchObject({ padding: { top: 0, right: 0, bottom: 0, left: 8 }, crossAxis: false });
    expect((shift.options as { limiter?: unknown }).limiter).toBeDefined();
    const sticky = placementMiddleware({ sticky: true }, false).find((m) => m.name === 'shift')!;
    expect(sticky.options).toMatchObject({ crossAxis: true, limiter: undefined });
  });
});
